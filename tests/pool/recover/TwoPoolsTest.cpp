// Reads of two pools are told apart: refused, naming both, unless one is
// asked for; then that one comes back.
#include <gtest/gtest.h>

#include <cstdio>

#include "../PoolTestSupport.h"

namespace quenlix::pooltest {
namespace {

// Pads with zeros to sixteen lowercase digits, so 0x1f becomes 000000000000001f. The tests search
// messages for this text, so it must match how the pool id is printed there.
std::string Hex(std::uint64_t id) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return text;
}

// One row of the mixed test. The name ends up in the test's name, so it holds letters only.
struct Mix {
    const char* name;
    double firstCoverage, secondCoverage;  // 0: the pool's own oligos, once each
};

class TwoPools : public ::testing::TestWithParam<Mix> {};

// Coverage 0 bypasses the simulator, and `seed` then plays no part. Above 0 the hard run's
// settings stand except for coverage, and dropout is set to 0.
std::vector<std::string> ReadsOfPool(const MadePool& pool, double coverage, std::uint64_t seed) {
    if (coverage == 0) return SequencesOf(pool.text);
    pool::SimulateOptions options = HardRun(seed);
    options.coverage = coverage;
    options.dropout = 0;
    return ReadsOf(SimulateText(SequencesOf(pool.text), options));
}

// Recovers the mix first, then each pool by itself to learn its id, and then looks for both ids in
// the mix's message. The ids also serve to pick one pool from the same mixed reads.
TEST_P(TwoPools, AreRefusedNamingBothUnlessOneIsPicked) {
    const Mix& mix = GetParam();
    // Two versions of one file: the second differs in one byte.
    std::vector<std::uint8_t> first = RandomBytes(3000, 21), second = first;
    // Flips the lowest bit of byte 1000, so both files keep the same length and differ in one bit.
    second[1000] ^= 1;
    const MadePool a = MakePool(first), b = MakePool(second);
    std::vector<std::string> reads = ReadsOfPool(a, mix.firstCoverage, 1);
    for (std::string& read : ReadsOfPool(b, mix.secondCoverage, 2)) reads.push_back(std::move(read));
    std::mt19937 engine(3);
    // Without the shuffle all of the first pool's reads would come before the second's, and the
    // order could tell them apart.
    std::shuffle(reads.begin(), reads.end(), engine);

    const pool::RecoverResult both = RecoverFrom(reads);
    ASSERT_EQ(both.outcome, pool::RecoverOutcome::TwoPools) << mix.name << ": " << both.message;
    // The reads made here use seeds 5 and 6, not the 1 and 2 of the mix.
    const pool::RecoverResult alone = RecoverFrom(ReadsOfPool(a, 10, 5));
    ASSERT_EQ(alone.outcome, pool::RecoverOutcome::Recovered);
    const pool::RecoverResult other = RecoverFrom(ReadsOfPool(b, 10, 6));
    ASSERT_EQ(other.outcome, pool::RecoverOutcome::Recovered);
    EXPECT_NE(both.message.find(Hex(alone.header.poolId)), std::string::npos) << both.message;
    EXPECT_NE(both.message.find(Hex(other.header.poolId)), std::string::npos) << both.message;

    // Picked: the pool asked for, from the reads of both.
    for (const auto& [id, bytes, coverage] :
         {std::tuple{alone.header.poolId, first, mix.firstCoverage}, std::tuple{other.header.poolId, second, mix.secondCoverage}}) {
        // Of the three mixes, 10 and 10 picks both pools, 0 and 10 the second alone, and 10 and 1
        // the first alone.
        if (coverage < 5) continue;  // its own oligos once each, or a read an oligo: too few to read it
        pool::RecoveryLimits limits;
        limits.poolId = id;
        pool::Recovery recovery("", "", limits);
        for (const std::string& read : reads) recovery.AddRead(read);
        const pool::RecoverResult picked = recovery.Finish();
        ASSERT_EQ(picked.outcome, pool::RecoverOutcome::Recovered) << mix.name << ": " << picked.message;
        EXPECT_EQ(picked.file.Bytes(), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Mixes, TwoPools,
                         ::testing::Values(Mix{"readsOfBoth", 10, 10}, Mix{"ownOligosAndAnothersReads", 0, 10},
                                           Mix{"fewReadsOfTheSecond", 10, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TwoPools, APoolAskedForThatTheReadsLackIsNamed) {
    const MadePool a = MakePool(RandomBytes(2000, 8));
    pool::RecoveryLimits limits;
    // The leading zero matters: the message must show all sixteen digits, as Hex would print them.
    limits.poolId = 0x0123456789abcdefULL;
    pool::Recovery recovery("", "", limits);
    for (const std::string& read : ReadsOfPool(a, 10, 1)) recovery.AddRead(read);
    const pool::RecoverResult result = recovery.Finish();
    EXPECT_NE(result.outcome, pool::RecoverOutcome::Recovered);
    EXPECT_NE(result.message.find("0123456789abcdef"), std::string::npos) << result.message;
}

}  // namespace
}  // namespace quenlix::pooltest
