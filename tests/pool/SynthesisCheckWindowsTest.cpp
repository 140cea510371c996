// How check tiles records into windows and counts windows into G+C bands,
// on records made so that each rule decides the verdict.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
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

namespace quenlix::pool {
namespace {

// FASTA and FASTQ are checked on several threads, batch by batch: the
// report is the one the calling thread alone gives, whatever the number
// of threads, with records that end the batches early (longer than a
// batch), other letters and motif hits that run past their limits.
TEST_F(CheckWindows, EveryNumberOfThreadsGivesTheSameReport) {
    std::mt19937 engine(41);
    auto letters = [&](std::size_t n) {
        std::string text;
        while (text.size() < n) {
            const char letter = "ACGTN"[engine() % (engine() % 50 == 0 ? 5 : 4)];
            text.append(1 + engine() % (engine() % 20 == 0 ? 9 : 3), letter);
        }
        text.resize(n);
        return text;
    };
    struct Input {
        std::string name;
        std::string text;
    };
    std::vector<Input> inputs;
    std::string many, longInMiddle, fastq;
    // Two runs of the same, greatest length in batches far apart: the first is the one named.
    for (int r = 0; r < 30000; ++r) {
        many += ">r" + std::to_string(r) + " x\n" + letters(engine() % 400) + (r == 100 || r == 25000 ? std::string(40, 'T') : "") + "\n";
    }
    inputs.push_back({"many.fa", many});
    for (int r = 0; r < 300; ++r) {
        longInMiddle += ">s" + std::to_string(r) + "\n" + letters(r == 150 ? (3u << 19) : engine() % 3000) + "\n";
    }
    inputs.push_back({"long.fa", longInMiddle});
    for (int r = 0; r < 5000; ++r) {
        const std::string read = letters(100 + engine() % 100);
        fastq += "@q" + std::to_string(r) + "\n" + read + "\n+\n" + std::string(read.size(), 'I') + "\n";
    }
    inputs.push_back({"reads.fq", fastq});
    for (const Input& input : inputs) {
        const std::string path = (dir_ / input.name).string();
        std::ofstream(path, std::ios::binary) << input.text;
        for (const std::vector<std::string>& motifs : {std::vector<std::string>{}, std::vector<std::string>{"ACG", "GGTT"}}) {
            CheckOptions options;
            options.motifs = motifs;
            options.threads = 1;
            const CheckReport alone = CheckSequences(path, options);
            for (unsigned threads : {2u, 3u, 8u}) {
                SCOPED_TRACE(input.name + ", " + std::to_string(threads) + " threads, " + std::to_string(motifs.size()) + " motifs");
                CheckOptions more = options;
                more.threads = threads;
                const CheckReport report = CheckSequences(path, more);
                EXPECT_EQ(CheckText(report, more), CheckText(alone, options));
                EXPECT_EQ(CheckJson(report, more), CheckJson(alone, options));
            }
        }
    }
}

}  // namespace
}  // namespace quenlix::pool

namespace quenlix::pool {
namespace {

// A plain DNA text or FASTA file is cut in parts that threads read at
// their offsets. Parts are made small here, so that windows, runs, motifs
// and records meet part boundaries everywhere: the report is the one the
// reader gives on the calling thread alone. Inputs the parts cannot read
// as the reader does (a line end inside a DNA text, CR LF, a run longer
// than a part) give that report too.
// The range of the windows' G+C is the share of the lowest and of the
// highest window, each found wherever it lies (first, last, a last window
// that took the letters left over, a window of other letters that has no
// share), on one thread and in parts on several.
TEST_F(CheckWindows, TheWindowGcRangeIsThatOfTheLowestAndHighestWindows) {
    std::mt19937 engine(11);
    // Letters whose G+C share changes from stretch to stretch, with a few
    // letters outside the code.
    auto letters = [&](std::size_t n) {
        std::string text;
        while (text.size() < n) {
            const unsigned gcPercent = engine() % 101;
            for (std::size_t i = 0; i < 1 + engine() % 300 && text.size() < n; ++i) {
                const bool gc = engine() % 100 < gcPercent;
                text += engine() % 200 == 0 ? 'N' : gc ? "GC"[engine() % 2] : "AT"[engine() % 2];
            }
        }
        return text;
    };
    // The shares as the windows tile each record, by the letters alone.
    auto expectedRange = [](const std::vector<std::string>& records, std::size_t window) {
        double low = 0, high = 0;
        bool any = false;
        for (const std::string& record : records) {
            const std::size_t whole = std::max<std::size_t>(1, record.size() / window);
            for (std::size_t w = 0; w < whole; ++w) {
                const std::size_t end = w + 1 == whole ? record.size() : (w + 1) * window;
                std::uint64_t gc = 0, acgt = 0;
                for (std::size_t i = w * window; i < end; ++i) {
                    gc += record[i] == 'G' || record[i] == 'C';
                    acgt += record[i] != 'N';
                }
                if (acgt == 0) continue;
                const double share = 100.0 * static_cast<double>(gc) / static_cast<double>(acgt);
                low = any ? std::min(low, share) : share;
                high = any ? std::max(high, share) : share;
                any = true;
            }
        }
        return std::pair{low, high};
    };
    // Windows of 1000 letters holding these counts of G and C: shares a
    // tenth of a percent apart, the extremes neither first nor last.
    auto closeShares = [](std::initializer_list<std::size_t> gcCounts) {
        std::string text;
        for (const std::size_t gc : gcCounts) {
            for (std::size_t i = 0; i < 1000; ++i) text += i < gc ? "GC"[i % 2] : "AT"[i % 2];
        }
        return text;
    };
    const struct {
        const char* name;
        std::vector<std::string> records;  // one without a name: a DNA text
        bool fasta;
        std::size_t window;
    } kCases[] = {
        {"a DNA text", {letters(30000)}, false, 150},
        {"a DNA text, odd windows", {letters(20011)}, false, 77},
        {"the highest in the last window, which took the letters left over",
         {std::string(250, 'A') + std::string(40, 'G') + std::string(15, 'A')}, false, 100},
        {"lowest first, highest last", {std::string(150, 'A') + "GATC" + std::string(146, 'G')}, false, 150},
        {"shares a tenth of a percent apart", {closeShares({500, 499, 501, 497, 503, 498, 502, 500})}, false, 1000},
        {"a window of other letters only", {std::string(150, 'N') + "GGAT" + std::string(146, 'A')}, false, 150},
        {"pool records", {letters(150), letters(150), letters(90), letters(150), letters(151), letters(40)}, true, 150},
        {"long records", {letters(9000), letters(3), letters(12345)}, true, 100},
    };
    for (const auto& c : kCases) {
        std::string input;
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            input += c.fasta ? ">r" + std::to_string(r) + "\n" + c.records[r] + "\n" : c.records[r];
        }
        const std::string path = (dir_ / "range.fa").string();
        std::ofstream(path, std::ios::binary) << input;
        const auto [low, high] = expectedRange(c.records, c.window);
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            CheckOptions options;
            options.window = static_cast<int>(c.window);
            options.threads = threads;
            options.partBytes = 997;
            const CheckReport report = CheckSequences(path, options);
            EXPECT_EQ(report.windowGcLow, low);
            EXPECT_EQ(report.windowGcHigh, high);
        }
    }
}

TEST_F(CheckWindows, PartsOfAPlainFileGiveTheReportOfOneThread) {
    std::mt19937 engine(7);
    auto letters = [&](std::size_t n, const char* alphabet, std::size_t kinds) {
        std::string text;
        while (text.size() < n) {
            const char letter = alphabet[engine() % (engine() % 40 == 0 ? kinds : 4)];
            text.append(1 + engine() % (engine() % 25 == 0 ? 60 : 3), letter);
        }
        text.resize(n);
        return text;
    };
    auto lines = [](const std::string& text, std::size_t width) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + "\n";
        return out;
    };
    const std::string text = letters(40000, "ACGTNa", 6);
    // Two runs of the same, greatest length far apart: the first is named.
    const std::string twoLongest = letters(9000, "ACGT", 4) + std::string(70, 'G') + letters(20000, "ACGT", 4) +
                                   std::string(70, 'C') + letters(5000, "ACGT", 4);
    std::string pool, oddFasta;
    for (int r = 0; r < 600; ++r) {
        const char* description = r % 7 == 0 ? " note\there" : r % 7 == 3 ? "\tnote here" : "";
        pool += ">oligo_" + std::to_string(r) + description + "\n" + letters(150, "ACGT", 4) + "\n";
    }
    for (int r = 0; r < 60; ++r) {
        const std::string body = letters(r == 30 ? 5000 : engine() % 700, "ACGTNx", 6);
        oddFasta += ">r" + std::to_string(r) + "\n" + lines(body, 61) + (r % 5 == 0 ? "\n\n" : "");
    }
    oddFasta += ">last\nACGTTGCA";  // no line end at the end
    // One CR alone in a pool, inside a letter line (a line end to the
    // reader) or at a header's end, far from where the parts begin.
    std::string loneCr = pool, headerCr = pool;
    loneCr.insert(loneCr.find('\n', loneCr.find(">oligo_300\n")) + 75, "\r");
    headerCr.insert(headerCr.find('\n', headerCr.find(">oligo_400\n")), "\r");
    const struct {
        const char* name;
        std::string content;
    } inputs[] = {
        {"text.dna", text},
        {"text-lf.dna", text + "\n"},
        {"text-crlf.dna", text + "\r\n"},
        {"longest.dna", twoLongest},
        {"line-end-inside.dna", text.substr(0, 20000) + "\n" + text.substr(20000)},
        {"run-past-parts.dna", letters(3000, "ACGT", 4) + std::string(5000, 'T') + letters(3000, "ACGT", 4)},
        {"pool.fa", pool},
        {"odd.fa", oddFasta},
        {"lone-cr.fa", loneCr},
        {"header-cr.fa", headerCr},
        {"crlf.fa", ">a\r\n" + lines(text.substr(0, 9000), 70) + ">b\r\n" + text.substr(9000, 9000) + "\r\n"},
    };
    for (const auto& input : inputs) {
        const std::string path = (dir_ / input.name).string();
        std::ofstream(path, std::ios::binary) << input.content;
        for (const std::vector<std::string>& motifs :
             {std::vector<std::string>{}, std::vector<std::string>{"ACG", "GGTTA", "ACGTACGTACGTACGTACGTACGTACGTACGA"}}) {
            for (int window : {150, 7, 1000}) {
                CheckOptions options;
                options.motifs = motifs;
                options.window = window;
                options.threads = 1;
                const CheckReport alone = CheckSequences(path, options);
                for (unsigned threads : {2u, 8u}) {
                    for (std::size_t partBytes : {97u, 1024u, 4000u}) {
                        SCOPED_TRACE(std::string(input.name) + ", window " + std::to_string(window) + ", " +
                                     std::to_string(threads) + " threads, parts of " + std::to_string(partBytes) + ", " +
                                     std::to_string(motifs.size()) + " motifs");
                        CheckOptions more = options;
                        more.threads = threads;
                        more.partBytes = partBytes;
                        const CheckReport report = CheckSequences(path, more);
                        EXPECT_EQ(CheckText(report, more), CheckText(alone, options));
                        EXPECT_EQ(CheckJson(report, more), CheckJson(alone, options));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quenlix::pool
