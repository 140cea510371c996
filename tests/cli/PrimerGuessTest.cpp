// Primers found from the reads alone: of pools with primers, read clean,
// with a few percent of errors, or as nanopore reads at 10 % (adapter
// letters before them, cut reads, indels likelier in runs), either strand;
// and none found where the pool has no primers or the reads are no pool's.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../pool/PoolTestSupport.h"
#include "cli/PrimerGuess.h"

namespace quenlix::cli {
namespace {

constexpr const char* kIllumina[] = {"ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT"};  // sharing their last 12 letters
constexpr const char* kNextera[] = {"TCGTCGGCAGCGTCAGATGTGTATAAGAGACAG", "GTCTCGTGGGCTCGGAGATGTGTATAAGAGACAG"};  // their last 19
constexpr const char* kShort[] = {"GATCGTAGCTAG", "CTGATCGATGCA"};
constexpr const char* kNone[] = {"", ""};

struct GuessCase {
    const char* name;
    const char* const* primers;
    bool nanopore;        // pool and reads of the nanopore profile
    double errors;        // per letter, in all: a third substitutions, the rest indels
    double reverse;       // share of the reads of the other strand
};

pool::SimulateOptions RunOf(const GuessCase& c) {
    pool::SimulateOptions run;
    run.seed = 8;
    run.coverage = 12;
    run.substitution = c.errors * 0.4;
    run.insertion = run.deletion = c.errors * 0.3;
    run.reverse = c.reverse;
    if (c.nanopore) run.profile = pool::ReadProfile::kNanopore;
    return run;
}

std::vector<std::string> ReadsOf(const GuessCase& c) {
    pool::PoolOptions options;
    options.forwardPrimer = c.primers[0];
    options.reversePrimer = c.primers[1];
    if (c.nanopore) {
        options.profile = pool::kProfileNanopore;
        options.length = pool::kNanoporeDefaultLength;
    }
    const pooltest::MadePool made = pooltest::MakePool(pooltest::RandomBytes(6000, 12), options);
    return pooltest::ReadsOf(pooltest::SimulateText(pooltest::SequencesOf(made.text), RunOf(c)));
}

std::optional<std::pair<std::string, std::string>> GuessFrom(const std::vector<std::string>& reads) {
    PrimerGuess guess;
    for (const std::string& read : reads) guess.Offer(read);
    return guess.Guess();
}

class PrimerGuessTest : public ::testing::TestWithParam<GuessCase> {};

TEST_P(PrimerGuessTest, FindsThePrimersOrNoneWhereThereAreNone) {
    const GuessCase& c = GetParam();
    const auto guess = GuessFrom(ReadsOf(c));
    if (std::string(c.primers[0]).empty()) {
        EXPECT_FALSE(guess.has_value()) << guess->first << "," << guess->second;
        return;
    }
    ASSERT_TRUE(guess.has_value());
    const std::pair<std::string, std::string> given{c.primers[0], c.primers[1]}, turned{c.primers[1], c.primers[0]};
    EXPECT_TRUE(*guess == given || *guess == turned) << guess->first << "," << guess->second;
}

INSTANTIATE_TEST_SUITE_P(Reads, PrimerGuessTest,
                         ::testing::Values(GuessCase{"cleanBothStrands", kIllumina, false, 0, 0.5},
                                           GuessCase{"fivePercentBothStrands", kIllumina, false, 0.05, 0.5},
                                           GuessCase{"fivePercentOneStrand", kNextera, false, 0.05, 0},
                                           GuessCase{"nanoporeTenPercent", kIllumina, true, 0.10, 0.5},
                                           GuessCase{"nanoporeTenPercentLongSharedEnds", kNextera, true, 0.10, 0.5},
                                           GuessCase{"nanoporeTenPercentShortOtherStrand", kShort, true, 0.10, 1},
                                           GuessCase{"nanoporeTwelvePercent", kIllumina, true, 0.12, 0.5},
                                           GuessCase{"noPrimersNanoporeTenPercent", kNone, true, 0.10, 0.5},
                                           GuessCase{"noPrimersFivePercent", kNone, false, 0.05, 0.5},
                                           GuessCase{"noPrimersClean", kNone, false, 0, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads of no pool, and reads that all start with the same letters but
// end each its own way (one primer is not a pair).
TEST(PrimerGuess, NoPairOfPrimersInReadsOfNoPool) {
    std::mt19937 engine(4);
    const auto letters = [&](std::size_t n) {
        std::string s(n, 'A');
        for (char& c : s) c = "ACGT"[engine() % 4];
        return s;
    };
    std::vector<std::string> random, oneEnd;
    for (int r = 0; r < 2000; ++r) {
        random.push_back(letters(200));
        oneEnd.push_back(std::string(kIllumina[0]) + letters(180));
    }
    EXPECT_FALSE(GuessFrom(random).has_value());
    const auto one = GuessFrom(oneEnd);
    EXPECT_FALSE(one.has_value()) << one->first << "," << one->second;
}

TEST(PrimerGuess, TheHeaderSaysWhichPrimerComesFirst) {
    const std::pair<std::string, std::string> guess{kIllumina[1], kIllumina[0]};  // 21 and 20 letters
    const auto turned = PrimerGuess::InRecordedOrder(guess, 20, 21);
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->first, kIllumina[0]);
    EXPECT_FALSE(PrimerGuess::InRecordedOrder(guess, 21, 20).has_value());  // as guessed
    EXPECT_FALSE(PrimerGuess::InRecordedOrder(guess, 20, 20).has_value());  // neither order fits
    EXPECT_FALSE(PrimerGuess::InRecordedOrder({kShort[0], kShort[1]}, 12, 12).has_value());
}

}  // namespace
}  // namespace quenlix::cli
