// A file on its way through the window and back: File > Load, "File-DNA
// Translate", "Clear", DNA > Load, "DNA-file Translate". It comes back byte
// for byte, followed by zeros up to a whole number of three-byte groups.

#include <algorithm>

#include <QEvent>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

std::size_t PaddedSize(std::size_t size) {
    return 3 * ((size + 2) / 3);
}

class RoundTripTest : public FormTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RoundTripTest, FileComesBackByteExactApartFromThePadding) {
    const std::size_t size = GetParam();
    const std::string original = RandomBytes(size, static_cast<unsigned>(size) + 1);
    LoadFile(Write("source.bin", original));
    EXPECT_EQ(Caption("Label5"), std::to_string(size));

    Click("Command1");
    // Written beside its source: choosing it made that folder current.
    const std::string dna = ReadFile(Path("source.bin.dna"));
    EXPECT_EQ(dna.size(), 4 * PaddedSize(size));
    EXPECT_EQ(dna.find_first_not_of("ATCG"), std::string::npos);
    EXPECT_EQ(Caption("Label4"), "source.bin.dna");
    EXPECT_EQ(Caption("Label6"), std::to_string(dna.size()));
    EXPECT_EQ(Bar()->Width(), 1.0F);

    Click("Command2");
    std::filesystem::remove(Path("source.bin"));
    LoadDna(Path("source.bin.dna"));
    Click("Command3");

    std::string expected = original;
    expected.resize(PaddedSize(size), '\0');
    EXPECT_TRUE(ReadFile(Path("source.bin")) == expected) << "restored file differs";
    EXPECT_EQ(Caption("Label2"), "source.bin");
    EXPECT_EQ(Caption("Label5"), std::to_string(expected.size()));
    EXPECT_EQ(Bar()->Width(), 1.0F);
    EXPECT_EQ(Bar()->width(), 1);
    EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 100, std::size_t{1} << 20),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

// Records the width at which the bar is painted.
class PaintedWidths : public QObject {
public:
    std::vector<int> widths;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            widths.push_back(static_cast<QWidget*>(watched)->width());
        }
        return false;
    }
};

using ProgressBarTest = FormTest;

TEST_F(ProgressBarTest, BarIsSeenToGrowWhileATranslationRuns) {
    LoadFile(Write("big.bin", RandomBytes(300000, 3)));
    PaintedWidths painted;
    Bar()->installEventFilter(&painted);
    Click("Command1");
    Bar()->removeEventFilter(&painted);

    // Painted during the command, growing each time, and last at rest:
    // nothing else ran the event loop in between.
    ASSERT_GE(painted.widths.size(), 50U);
    EXPECT_EQ(painted.widths.back(), 1);
    painted.widths.pop_back();
    EXPECT_TRUE(std::is_sorted(painted.widths.begin(), painted.widths.end()));
    EXPECT_GT(painted.widths.back(), 250);
    EXPECT_EQ(Bar()->width(), 1);
}

TEST_F(ProgressBarTest, BarKeepsItsFractionalWidthAndShowsItRounded) {
    Bar()->SetWidth(3.9F);
    EXPECT_EQ(Bar()->Width(), 3.9F);
    EXPECT_EQ(Bar()->width(), 4);
    Bar()->SetWidth(0.2F);
    EXPECT_EQ(Bar()->width(), 1);
}

}  // namespace
}  // namespace quenlix::ui::testing
