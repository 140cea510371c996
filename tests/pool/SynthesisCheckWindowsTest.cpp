// How check tiles records into windows and counts windows into G+C bands,
// on records made so that each rule decides the verdict.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pool/SynthesisCheck.h"

namespace quenlix::pool {
namespace {

class CheckWindows : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("quenlix_check_windows_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    CheckReport Check(const std::string& fasta, int window) {
        const std::string path = (dir_ / "t.fa").string();
        std::ofstream(path, std::ios::binary) << fasta;
        CheckOptions options;
        options.window = window;
        for (bool letterByLetter : {false, true}) {
            options.letterByLetter = letterByLetter;
            reports_[letterByLetter] = CheckSequences(path, options);
        }
        EXPECT_EQ(CheckText(reports_[0], options), CheckText(reports_[1], options));
        return reports_[0];
    }

    std::filesystem::path dir_;
    CheckReport reports_[2];
};

// "GATC" repeated: 50 % G+C, runs of one; `tail` letters of A (no run
// longer than three) end it.
std::string Balanced(std::size_t letters, const std::string& tail) {
    std::string text;
    while (text.size() < letters) text += "GATC";
    text.resize(letters);
    return text + tail;
}

TEST_F(CheckWindows, LettersLeftOverJoinTheLastWholeWindow) {
    struct Case {
        std::size_t length;
        int window;
        std::uint64_t windows;
    } cases[] = {
        {151, 150, 1}, {299, 150, 1}, {300, 150, 2}, {301, 150, 2}, {449, 150, 2}, {450, 150, 3},
        {149, 150, 1}, {150, 150, 1}, {7, 3, 2},     {4, 1, 4},     {70000, 65536, 1}, {140000, 65536, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " letters, window " + std::to_string(c.window));
        // The last letters are A T A: a window of them alone would read
        // 0 % G+C; joined to the window before, the share stays near 50 %.
        std::string letters = Balanced(c.length - 3, "ATA");
        const CheckReport report = Check(">r\n" + letters + "\n", c.window);
        EXPECT_EQ(report.windows, c.windows);
        if (c.window >= 150) {
            EXPECT_EQ(report.windowsPassing, report.windows);
        }
        EXPECT_EQ(report.letters, c.length);
    }
}

TEST_F(CheckWindows, TheLastWindowStillFailsOnWhatItHolds) {
    // 300 balanced letters, then 100 of a run-free G+C-poor tail: the
    // window of letters 151..400 holds them and fails; the first passes.
    std::string tail;
    while (tail.size() < 100) tail += "ATTA";
    const CheckReport report = Check(">r\n" + Balanced(300, tail) + "\n", 150);
    EXPECT_EQ(report.windows, 2u);
    EXPECT_EQ(report.windowsPassing, 1u);
    // A run of four in the joined rest fails the last window too.
    const CheckReport run = Check(">r\n" + Balanced(300, "GAAAAT") + "\n", 150);
    EXPECT_EQ(run.windows, 2u);
    EXPECT_EQ(run.windowsPassing, 1u);
}

TEST_F(CheckWindows, SharesOnABandsEdgeCountInTheBandNearerToHalf) {
    struct Case {
        std::string window;  // one window of these letters
        std::size_t band;
    } cases[] = {
        {"GGCAT", 11},       // 60 %: 55-60, a share that passes 40-60
        {"GCATA", 8},        // 40 %: 40-45
        {"GCAT", 9},         // 50 %: 45-50
        {"GCGAA", 11},       // 60 % in another order
        {"AATAT", 0},        // 0 %
        {"GCGCG", 19},       // 100 %
        {"GCATATATAT", 4},   // 20 %: 20-25
        {"GCGCGCGCAT", 15},  // 80 %: 75-80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const CheckReport report = Check(">r\n" + c.window + "\n", static_cast<int>(c.window.size()));
        ASSERT_EQ(report.windowGcBands.size(), 20u);
        EXPECT_EQ(report.windowGcBands[c.band], 1u);
    }
}

TEST_F(CheckWindows, TheTextOfAWindowAtSixtyPercentNamesAPassingBand) {
    const std::string path = (dir_ / "t.dna").string();
    std::ofstream(path, std::ios::binary) << "GGCATGCATA";
    CheckOptions options;
    options.window = 5;
    const std::string text = CheckText(CheckSequences(path, options), options);
    EXPECT_NE(text.find("windows_gc\t55-60\t1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("windows_gc\t40-45\t1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("verdict\tpass\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quenlix::pool
