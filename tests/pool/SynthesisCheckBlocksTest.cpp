// The synthesis check's block loop against its letter-by-letter loop: the
// masks of every block length, then whole reports over texts made to hit
// the block loop's edges (runs across blocks, windows and records, runs
// longer than a block, letters outside the code, short records).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "pool/LetterBlocks.h"
#include "pool/SynthesisCheck.h"

namespace quenlix::pool {
namespace {

#if defined(__SSE2__)
TEST(LetterMasks, Sse2EqualsPlainForEveryBlockLength) {
    std::mt19937 engine(7);
    const std::string alphabet = "ACGTACGTACGTGGGGNnacgt-\x01\xff";
    for (std::size_t count = 0; count <= kBlockLetters; ++count) {
        for (int trial = 0; trial < 200; ++trial) {
            char block[kBlockBytes] = {};
            block[0] = trial % 3 == 0 ? '\0' : alphabet[engine() % alphabet.size()];
            // Mostly letters of the code, in runs, with some noise.
            for (std::size_t i = 1; i <= count; ++i) {
                block[i] = engine() % 3 == 0 ? block[i - 1] : alphabet[engine() % (trial % 2 ? 4 : alphabet.size())];
                if (block[i] == '\0') block[i] = 'A';
            }
            const LetterMasks plain = PlainLetterMasks(block, count);
            const LetterMasks fast = Sse2LetterMasks(block, count);
            ASSERT_EQ(fast.runStarts, plain.runStarts) << "length " << count << " trial " << trial;
            ASSERT_EQ(fast.gc, plain.gc) << "length " << count << " trial " << trial;
            ASSERT_EQ(fast.code, plain.code) << "length " << count << " trial " << trial;
            if (count == kBlockLetters) {
                // A whole block read where its letters lie.
                const LetterMasks direct = FullBlockLetterMasks(block + 1, block[0]);
                ASSERT_EQ(direct.runStarts, plain.runStarts) << "trial " << trial;
                ASSERT_EQ(direct.gc, plain.gc) << "trial " << trial;
                ASSERT_EQ(direct.code, plain.code) << "trial " << trial;
#if defined(__x86_64__)
                if (__builtin_cpu_supports("avx2")) {
                    // Its run starts and G+C hold for blocks of the code's letters alone,
                    // after one of them or none (as the block loop asks).
                    const LetterMasks avx2 = Avx2FullMasks(block + 1, block[0]);
                    ASSERT_EQ(avx2.code, plain.code) << "trial " << trial;
                    const bool codeBefore = block[0] == '\0' || std::string_view("ACGT").find(block[0]) != std::string_view::npos;
                    if (plain.code == ~std::uint64_t{0} && codeBefore) {
                        ASSERT_EQ(avx2.runStarts, plain.runStarts) << "trial " << trial;
                        ASSERT_EQ(avx2.gc, plain.gc) << "trial " << trial;
                    }
                }
#endif
            }
        }
    }
}
#endif

TEST(LetterMasks, PlainMasksOfAKnownBlock) {
    char block[kBlockBytes] = {};
    const std::string letters = "GGACCNTT";
    block[0] = 'G';  // the run before the block goes on
    for (std::size_t i = 0; i < letters.size(); ++i) block[i + 1] = letters[i];
    const LetterMasks masks = PlainLetterMasks(block, letters.size());
    EXPECT_EQ(masks.runStarts, 0b01101100u);
    EXPECT_EQ(masks.gc, 0b00011011u);
    EXPECT_EQ(masks.code, 0b11011111u);
}

// Letters in runs of random lengths (now and then longer than a block),
// with letters outside the code sprinkled in where `noise` says.
std::string RandomLetters(std::mt19937& engine, std::size_t length, int noise) {
    const std::string code = "ACGT";
    const std::string other = "NnacgtRY*";
    std::string text;
    while (text.size() < length) {
        const char letter = code[engine() % 4];
        std::size_t run = 1;
        const unsigned pick = engine() % 100;
        if (pick < 5) {
            run = 4 + engine() % 140;
        } else if (pick < 30) {
            run = 2 + engine() % 6;
        }
        text.append(std::min(run, length - text.size()), letter);
        if (noise > 0 && engine() % 1000 < static_cast<unsigned>(noise) && text.size() < length) {
            text += other[engine() % other.size()];
        }
    }
    return text;
}

class CheckBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("quenlix_check_blocks_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Both loops on one file under several windows and screens.
    void ExpectSameReports(const std::string& path, const std::string& what) {
        for (int window : {1, 2, 3, 4, 63, 64, 65, 150, 1000}) {
            for (int maxRun : {1, 3, 6, 70}) {
              // Any G+C share passing too, so that windows pass or fail
              // on their runs alone.
              for (bool anyGc : {false, true}) {
                CheckOptions blocks;
                blocks.window = window;
                blocks.screen.maxRun = maxRun;
                if (anyGc) {
                    blocks.screen.gcLowPercent = 0;
                    blocks.screen.gcHighPercent = 100;
                }
                CheckOptions letters = blocks;
                letters.letterByLetter = true;
                const CheckReport fast = CheckSequences(path, blocks);
                const CheckReport reference = CheckSequences(path, letters);
                ASSERT_EQ(CheckText(fast, blocks), CheckText(reference, letters)) << what << ", window " << window << ", max run " << maxRun;
                ASSERT_EQ(CheckJson(fast, blocks), CheckJson(reference, letters)) << what << ", window " << window << ", max run " << maxRun;
              }
            }
        }
    }

    std::filesystem::path dir_;
};

TEST_F(CheckBlocks, DnaTextsGiveTheLetterLoopsReport) {
    std::mt19937 engine(11);
    for (std::size_t length : {1u, 2u, 3u, 63u, 64u, 65u, 127u, 129u, 300u, 4096u, 20000u}) {
        for (int noise : {0, 3, 200}) {
            const std::string path = Write("text.dna", RandomLetters(engine, length, noise));
            ExpectSameReports(path, "text of " + std::to_string(length) + " letters, noise " + std::to_string(noise));
        }
    }
}

TEST_F(CheckBlocks, RecordsGiveTheLetterLoopsReport) {
    std::mt19937 engine(12);
    for (int noise : {0, 5}) {
        for (int trial = 0; trial < 4; ++trial) {
            std::string fasta;
            for (int record = 0; record < 40; ++record) {
                // Short records too, including empty ones and records of
                // one long run, so that runs meet record ends.
                const std::size_t length = record % 7 == 0 ? engine() % 4 : engine() % (record % 2 ? 70 : 700);
                std::string letters = record % 11 == 5 ? std::string(length, "ACGT"[engine() % 4]) : RandomLetters(engine, length, noise);
                fasta += ">r" + std::to_string(record) + " note\n";
                const std::size_t width = 1 + engine() % 80;
                for (std::size_t i = 0; i < letters.size(); i += width) fasta += letters.substr(i, width) + "\n";
            }
            ExpectSameReports(Write("records.fa", fasta), "records, trial " + std::to_string(trial) + ", noise " + std::to_string(noise));
        }
    }
}

TEST_F(CheckBlocks, TextsWithoutLongRunsGiveTheLetterLoopsReport) {
    // The longest run stays below three for a long while: the block loop
    // must not take over before it knows where a long run is.
    std::string text;
    for (int i = 0; i < 500; ++i) text += "ACGTTGCA";
    text += "GGGG";
    for (int i = 0; i < 500; ++i) text += "CAGT";
    ExpectSameReports(Write("short_runs.dna", text), "short runs");
}

// The report's percentages against printf's "%.2f" of the same share: every
// fraction of a whole up to 1000 (0.125 and its kind are ties, which
// printf rounds to even on the exact value), and large counts.
TEST(CheckPercent, WritesWhatPrintfWrites) {
    const auto printed = [](std::uint64_t part, std::uint64_t whole) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
        return std::string(text);
    };
    EXPECT_EQ(PercentText(1, 800), "0.12");
    EXPECT_EQ(PercentText(3, 800), "0.38");
    EXPECT_EQ(PercentText(0, 0), "0.00");
    for (std::uint64_t whole = 1; whole <= 1000; ++whole) {
        for (std::uint64_t part = 0; part <= whole; ++part) {
            ASSERT_EQ(PercentText(part, whole), printed(part, whole)) << part << " of " << whole;
        }
    }
    std::mt19937_64 engine(5);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t whole = 1 + engine() % (std::uint64_t{1} << (1 + i % 45));
        const std::uint64_t part = engine() % (whole + 1);
        ASSERT_EQ(PercentText(part, whole), printed(part, whole)) << part << " of " << whole;
    }
}

}  // namespace
}  // namespace quenlix::pool
