// A pool's reads gather in clusters of several reads, random letters stay
// alone: the inner code's search, milliseconds a cluster, is run at every
// length only for reads that gather.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../PoolTestSupport.h"
#include "pool/recover/Cores.h"
#include "pool/recover/InnerDecoding.h"
#include "ReadModel.h"
#include "StoredNanoporePool.h"

namespace quenlix::pool::recover {
namespace {

using pooltest::AccessTo;
using pooltest::StoredNanoporeOligos;

// Each letter is a raw engine value modulo 4; 4 divides the engine's 2^32 range, so the four
// letters come equally often. The same seed gives the same reads on every run.
std::vector<Letters> RandomReads(std::size_t count, std::size_t length, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<Letters> reads(count, Letters(length));
    for (Letters& read : reads) {
        for (auto& letter : read) letter = static_cast<std::uint8_t>(engine() % 4);
    }
    return reads;
}

// Reads of the stored nanopore pool's 58 oligos, errors 40 % substitutions,
// 30 % insertions, 30 % deletions, in runs likelier, in no order.
std::vector<Letters> PoolReads(double errors, std::size_t readsEach, std::uint32_t seed) {
    pooltest::ReadProfile profile = pooltest::ErrorProfile(errors, 1, 0.3);
    // Both shares are set from the total rate, over what the profile came with: errors of 0.10
    // give 0.04 substitutions and 0.03 insertions.
    profile.substitution = 0.4 * errors;
    profile.insertion = 0.3 * errors;
    pooltest::ReadModel model(profile, seed);
    std::vector<Letters> reads;
    for (const std::string& oligo : StoredNanoporeOligos()) {
        for (std::size_t r = 0; r < readsEach; ++r) reads.push_back(LettersOf(model.ReadOf(oligo)));
    }
    // The loop above leaves the reads of one oligo side by side; shuffling keeps the order from
    // giving the groups away. The fixed seed keeps a failing case repeatable.
    std::shuffle(reads.begin(), reads.end(), std::mt19937(seed));
    return reads;
}

TEST(GatheredReads, RandomReadsDoNotGatherLikeAPool) {
    for (const std::size_t length : {150, 204}) {
        EXPECT_FALSE(ReadsGatherLikeAPool(AccessTo(RandomReads(20000, length, 3)))) << length;
    }
    // No reads at all must count as not gathering.
    EXPECT_FALSE(ReadsGatherLikeAPool(AccessTo({})));
}

// The error rate over all kinds, and how many reads each of the 58 oligos gets: 2 each make 116
// reads.
struct PoolCase {
    double errors;
    std::size_t readsEach;
};

class PoolReadsGather : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolReadsGather, AtLowCoverageToo) {
    const PoolCase& c = GetParam();
    EXPECT_TRUE(ReadsGatherLikeAPool(AccessTo(PoolReads(c.errors, c.readsEach, 11))));
}

// Reads of a pool whose bodies the inner code did not write: the same
// errors, a default-profile pool of about as many oligos.
std::vector<Letters> PlainPoolReads(double errors, std::size_t readsEach, std::uint32_t seed) {
    // The same settings as in PoolReads, so that a different answer comes from the oligos and not
    // from the errors.
    pooltest::ReadProfile profile = pooltest::ErrorProfile(errors, 1, 0.3);
    profile.substitution = 0.4 * errors;
    profile.insertion = 0.3 * errors;
    pooltest::ReadModel model(profile, seed);
    // The one seed fixes the pool's bytes, the read errors and the order.
    const pooltest::MadePool made = pooltest::MakePool(pooltest::RandomBytes(2200, seed));
    std::vector<Letters> reads;
    for (const std::string& oligo : pooltest::SequencesOf(made.text)) {
        for (std::size_t r = 0; r < readsEach; ++r) reads.push_back(LettersOf(model.ReadOf(oligo)));
    }
    std::shuffle(reads.begin(), reads.end(), std::mt19937(seed));
    return reads;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct LookCase {
    const char* name;
    std::vector<Letters> reads;
    bool innerCoded;
};

class ReadsLookInnerCodedTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(ReadsLookInnerCodedTest, TellsThePoolsApart) {
    const LookCase& c = GetParam();
    EXPECT_EQ(ReadsLookInnerCoded(AccessTo(c.reads), Cores(2)), c.innerCoded);
}

// Five passes over the oligos without errors: 290 reads, the copies of an oligo 58 reads apart.
std::vector<Letters> OnceEach() {
    std::vector<Letters> reads;
    for (int copy = 0; copy < 5; ++copy) {
        for (const std::string& oligo : StoredNanoporeOligos()) reads.push_back(LettersOf(oligo));
    }
    return reads;
}

// At 10 % errors, 12 reads of each oligo must be told as inner coded, while 3 of each, 174 in all,
// must give false although the inner code wrote them.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadsLookInnerCodedTest,
    ::testing::Values(LookCase{"nanopore3", PoolReads(0.03, 8, 21), true}, LookCase{"nanopore10", PoolReads(0.10, 12, 22), true},
                      LookCase{"nanopore12", PoolReads(0.12, 20, 23), true},
                      LookCase{"plain1", PlainPoolReads(0.01, 8, 24), false}, LookCase{"plain5", PlainPoolReads(0.05, 12, 25), false},
                      LookCase{"plain10", PlainPoolReads(0.10, 12, 26), false},
                      LookCase{"random", RandomReads(2000, 200, 27), false}, LookCase{"tooFew", PoolReads(0.10, 3, 28), false},
                      LookCase{"cleanCopies", OnceEach(), true}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// Two reads of each oligo must do up to 10 % errors; the higher rates get 3 or 5.
INSTANTIATE_TEST_SUITE_P(Reads, PoolReadsGather,
                         ::testing::Values(PoolCase{0.02, 2}, PoolCase{0.10, 2}, PoolCase{0.15, 3}, PoolCase{0.15, 5},
                                           PoolCase{0.20, 5}));

}  // namespace
}  // namespace quenlix::pool::recover
