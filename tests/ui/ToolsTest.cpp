// The sequence tools run from the window. Their buttons stay disabled, so
// the handlers are called the way their buttons would call them; the
// results are what the user would see: Text1, the RNA file, the chart.

#include <QColor>
#include <QImage>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

using ToolsTest = FormTest;

// Nine letters make three codons: ATG, GCC and TAA become МЕТ(!), АЛА and NO(1), and a hyphen
// follows each label, the last one too.
TEST_F(ToolsTest, MakeProteinShowsTheChainOfTheDnaTextInText1) {
    LoadDna(Write("gene.dna", "ATGGCCTAA"));
    Form().Command4_Click();
    EXPECT_EQ(Text1(), "МЕТ(!)-АЛА-NO(1)-");
    Form().Command4_Click();  // each run shows its own chain
    EXPECT_EQ(Text1(), "МЕТ(!)-АЛА-NO(1)-");
    EXPECT_FALSE(Button("Command4")->isEnabled());
    EXPECT_EQ(Bar()->Width(), 1.0F);
    EXPECT_TRUE(messages_.empty());
}

// Each letter is replaced in place, with no reversal: G to C, A to U, T to A and C to G turn
// GATTACA into CUAAUGU. Label9 reads 7, as many as there are letters.
TEST_F(ToolsTest, TranscriptionWritesTheComplementIntoTheRnaFile) {
    LoadDna(Write("gene.dna", "GATTACA"));
    Form().CommonDialog3().setNextFileName(Path("gene.rna").string());
    Form().rlo_Click();
    ASSERT_TRUE(Button("Command5")->isEnabled());
    Click("Command5");
    EXPECT_EQ(ReadFile(Path("gene.rna")), "CUAAUGU");
    EXPECT_EQ(Caption("Label9"), "7");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ToolsTest, ToolsWithoutTheirFileSayWhatIsMissing) {
    Form().Command4_Click();
    Form().Command6_Click();
    ASSERT_EQ(messages_.size(), 2U);
    EXPECT_TRUE(messages_[0].contains("DNA")) << messages_[0].toStdString();
    EXPECT_TRUE(messages_[1].contains("File")) << messages_[1].toStdString();
    EXPECT_EQ(Text1(), "");
}

struct SpectrumCase {
    const char* name;
    // A std::string keeps zero bytes, where a C string would end.
    std::string bytes;
    std::vector<std::pair<int, int>> bars;  // byte value and height in percent
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of a dump
// of the struct's bytes.
void PrintTo(const SpectrumCase& spectrum, std::ostream* out) {
    *out << spectrum.name;
}

class SpectrumTest : public FormTest, public ::testing::WithParamInterface<SpectrumCase> {
protected:
    QColor At(int x, int y) { return Form().SurfaceImage().pixelColor(x, y); }
};

TEST_P(SpectrumTest, BarsOfWholePercentStandOnTheBaselineInTheirColumns) {
    const SpectrumCase& spectrum = GetParam();
    LoadFile(Write("bytes.bin", spectrum.bytes));
    Form().Command6_Click();
    Form().Command9_Click();
    ASSERT_TRUE(messages_.empty()) << messages_.front().toStdString();

    const QColor green(0, 255, 0);
    const QColor black(0, 0, 0);
    std::vector<int> height(256, 0);
    for (const auto& [value, percent] : spectrum.bars) {
        height[static_cast<std::size_t>(value)] = percent;
    }
    for (int value = 0; value < 256; ++value) {
        const int x = 450 + value;
        // Rows count down from the top, so a bar of 33 percent has top = 67 and fills rows 67 to
        // 99. Height 0 gives top = 100 and a wholly black column.
        const int top = 100 - height[static_cast<std::size_t>(value)];
        for (int y = 0; y < 100; ++y) {
            // ASSERT ends the test at the first wrong pixel; EXPECT could report up to 25,600.
            ASSERT_EQ(At(x, y), y >= top ? green : black) << "value " << value << " at y = " << y;
        }
    }
}

// A hundred bytes out of 300 are 33.3 percent, expected as 33. Byte 0xFF has to count as 255, in
// column 705, and not as a negative char.
INSTANTIATE_TEST_SUITE_P(
    Files, SpectrumTest,
    ::testing::Values(SpectrumCase{"TwoHundredOf65", std::string(200, 'A'), {{65, 100}}},
                      SpectrumCase{"HundredEachOf012",
                                   std::string(100, '\0') + std::string(100, '\1') + std::string(100, '\2'),
                                   {{0, 33}, {1, 33}, {2, 33}}},
                      SpectrumCase{"OneByte", "\xFF", {{255, 100}}}),
    [](const ::testing::TestParamInfo<SpectrumCase>& info) { return std::string(info.param.name); });

TEST_F(ToolsTest, SpectralWithTheFileSlotEmptyReportsAndDrawsNothing) {
    const QImage before = Form().SurfaceImage();
    Form().Command9_Click();
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_TRUE(messages_.front().contains("File")) << messages_.front().toStdString();
    EXPECT_EQ(Form().SurfaceImage(), before);
    // Column 515 belongs to byte 65. Alpha 0 there shows that not even the chart's black
    // background was painted.
    EXPECT_EQ(Form().SurfaceImage().pixelColor(515, 50).alpha(), 0);
}

}  // namespace
}  // namespace quenlix::ui::testing
