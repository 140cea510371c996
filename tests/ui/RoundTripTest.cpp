// A file on its way through the window and back: File > Load, "File-DNA
// Translate", "Clear", DNA > Load, "DNA-file Translate". It comes back byte
// for byte, followed by zeros up to a whole number of three-byte groups.

#include <algorithm>
#include <cmath>

#include <QEvent>

#include "FormFixture.h"
#include "letters/NucleotideCode.h"
#include "workspace/ProgressMeter.h"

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

// "DNA-file Translate" of a DNA text of many blocks, which several threads
// read side by side: the restored file is byte for byte the text decoded
// four positions at a time, it replaces an older, longer file whole, and
// the bar is painted at the widths that stepping the meter at every group
// gives, growing during the command and last at rest.
struct LargeTextCase {
    const char* name;
    unsigned threads;
    std::size_t letters;
    bool olderLongerFile;
};

void PrintTo(const LargeTextCase& c, std::ostream* out) {
    *out << c.name;
}

class LargeTextTest : public FormTest, public ::testing::WithParamInterface<LargeTextCase> {};

// Records the width of every growth and of the rest, as the bar is given them.
class RecordingBar : public ProgressBar {
public:
    float Width() const override { return width_; }
    void SetWidth(float width) override {
        width_ = width;
        const int shown = std::max(1, static_cast<int>(std::lround(width)));
        if (shown != painted.back()) {
            painted.push_back(shown);
        }
    }
    std::vector<int> painted{1};

private:
    float width_ = 1.0F;
};

std::vector<int> PaintedStepByStep(std::int64_t total) {
    RecordingBar bar;
    ProgressMeter meter(bar);
    meter.Start(total);
    for (std::int64_t position = 1; position <= total; position += 4) {
        meter.Step(position);
    }
    meter.Finish();
    bar.painted.erase(bar.painted.begin());
    return bar.painted;
}

TEST_P(LargeTextTest, RestoresEveryGroupAndGrowsTheBarAsStepByStep) {
    const LargeTextCase& c = GetParam();
    std::string letters = RandomBytes(c.letters, static_cast<unsigned>(c.letters));
    for (char& letter : letters) {
        letter = "GATCGATCGATCGATCt\r\n"[static_cast<unsigned char>(letter) % 19];
    }
    std::string padded = letters;
    padded.resize((letters.size() + 3) / 4 * 4, '\0');
    std::string expected(padded.size() / 4, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<char>(codec::DecodeGroup(padded.data() + 4 * i));
    }
    if (c.olderLongerFile) {
        Write("big", std::string(expected.size() + 5000, 'x'));
        ReplaceQuestion::QueueAnswer(QMessageBox::Yes);
    }
    LoadDna(Write("big.dna", letters));

    Form().SetThreads(c.threads);
    PaintedWidths painted;
    Bar()->installEventFilter(&painted);
    Click("Command3");
    Bar()->removeEventFilter(&painted);

    EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
    EXPECT_TRUE(ReadFile(Path("big")) == expected) << "restored file differs";
    EXPECT_EQ(Caption("Label2"), "big");
    EXPECT_EQ(Caption("Label5"), std::to_string(expected.size()));
    EXPECT_FALSE(Button("Command1")->isEnabled());
    EXPECT_TRUE(Button("Command3")->isEnabled());
    painted.widths.erase(std::unique(painted.widths.begin(), painted.widths.end()), painted.widths.end());
    EXPECT_EQ(painted.widths, PaintedStepByStep(static_cast<std::int64_t>(letters.size())));
}

// 12 MiB + 4 leaves the loop a range of whole blocks before its last group.
INSTANTIATE_TEST_SUITE_P(
    Threads, LargeTextTest,
    ::testing::Values(LargeTextCase{"TwoThreadsOverAnOlderLongerFile", 2, (13 << 20) + 1, true},
                      LargeTextCase{"ThreeThreadsWholeBlocks", 3, (12 << 20) + 4, false},
                      LargeTextCase{"EightThreadsShortLastGroup", 8, (14 << 20) + 3, false},
                      LargeTextCase{"OneThread", 1, (13 << 20) + 2, true}),
    [](const ::testing::TestParamInfo<LargeTextCase>& info) { return std::string(info.param.name); });

TEST_F(ProgressBarTest, BarKeepsItsFractionalWidthAndShowsItRounded) {
    Bar()->SetWidth(3.9F);
    EXPECT_EQ(Bar()->Width(), 3.9F);
    EXPECT_EQ(Bar()->width(), 4);
    Bar()->SetWidth(0.2F);
    EXPECT_EQ(Bar()->width(), 1);
}

}  // namespace
}  // namespace quenlix::ui::testing
