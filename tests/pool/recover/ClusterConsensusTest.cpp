// The consensus of one cluster's reads: the oligo, whatever the reads'
// errors, trims and flanks.
#include "pool/recover/ClusterConsensus.h"

#include <gtest/gtest.h>

#include "pool/recover/BodyDecoding.h"
#include "ReadModel.h"

namespace quenlix::pool::recover {
namespace {

std::string RandomOligo(std::mt19937& engine, std::size_t length) {
    std::string oligo(length, 'A');
    for (char& c : oligo) c = "ACGT"[engine() % 4];
    return oligo;
}

struct ConsensusCase {
    const char* name;
    pooltest::ReadProfile profile;
    int reads;
    int leastExact;  // of 20 oligos
};

class ConsensusByProfile : public ::testing::TestWithParam<ConsensusCase> {};

pooltest::ReadProfile With(pooltest::ReadProfile p, double trimmed, double flanked, double runFactor) {
    p.trimmed = trimmed;
    p.flanked = flanked;
    p.runFactor = runFactor;
    p.reversed = 0;
    return p;
}

TEST_P(ConsensusByProfile, GivesTheOligo) {
    const ConsensusCase& c = GetParam();
    std::mt19937 engine(7);
    pooltest::ReadModel model(c.profile, 11);
    int exact = 0;
    for (int n = 0; n < 20; ++n) {
        const std::string oligo = RandomOligo(engine, 150);
        std::vector<Letters> reads;
        for (int r = 0; r < c.reads; ++r) reads.push_back(LettersOf(model.ReadOf(oligo)));
        const ClusterConsensus consensus = ConsensusOf(reads);
        const Letters truth = LettersOf(oligo);
        // The oligo as voted, or as one of its narrow calls turned the other way.
        const auto body = BodyOf(consensus, truth.size(), [&](const Letters& l) { return l == truth; });
        exact += body.has_value();
    }
    EXPECT_GE(exact, c.leastExact) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ConsensusByProfile,
    ::testing::Values(ConsensusCase{"substitutions", With(pooltest::ErrorProfile(0.05, 0, 0), 0, 0, 1), 7, 20},
                      ConsensusCase{"even5", With(pooltest::ErrorProfile(0.05, 0), 0, 0, 1), 10, 19},
                      ConsensusCase{"deletions", With(pooltest::ErrorProfile(0.02, 0, 0.7), 0, 0, 1), 8, 20},
                      ConsensusCase{"flanked", With(pooltest::ErrorProfile(0.01, 0), 0, 0.3, 1), 8, 20},
                      ConsensusCase{"trimmed", With(pooltest::ErrorProfile(0.01, 0), 0.2, 0, 1), 8, 20},
                      ConsensusCase{"nanopore", With(pooltest::ErrorProfile(0.03, 0), 0.05, 0.3, 3), 12, 19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsensusOf, OneReadIsItsOwnConsensus) {
    const Letters read = LettersOf("ACGTTGCAACGT");
    EXPECT_EQ(ConsensusOf({read}).letters, read);
}

TEST(WithDoubts, AppliesSubstitutionsDropsAndInsertions) {
    ClusterConsensus c;
    c.letters = LettersOf("ACGT");
    c.doubts = {{Doubt::Kind::Substitute, 0, LettersOf("T")[0]}, {Doubt::Kind::Drop, 2, 0}, {Doubt::Kind::Insert, 4, LettersOf("G")[0]}};
    EXPECT_EQ(WithDoubts(c, {0, 1, 2}), LettersOf("TCTG"));
    EXPECT_EQ(WithDoubts(c, {}), c.letters);
}

TEST(BodyOf, TakesNoneWhenTwoSetsOfOneSizeGiveOligos) {
    ClusterConsensus c;
    c.letters = LettersOf("ACGTA");
    c.doubts = {{Doubt::Kind::Drop, 0, 0}, {Doubt::Kind::Drop, 4, 0}};
    const auto any = BodyOf(c, 4, [](const Letters&) { return true; });
    EXPECT_FALSE(any.has_value());
    const auto one = BodyOf(c, 4, [](const Letters& l) { return l == LettersOf("CGTA"); });
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, LettersOf("CGTA"));
}

}  // namespace
}  // namespace quenlix::pool::recover

namespace quenlix::pool::recover {
namespace {

TEST(OneEditFrom, FindsTheOneSubstitutionLossOrAdditionThatMakesAnOligo) {
    const Letters oligo = LettersOf("GATTACAGGCTTACG");
    const auto isOligo = [&](const Letters& l) { return l == oligo; };
    Letters substituted = oligo, lost = oligo, added = oligo;
    substituted[4] = LettersOf("T")[0];
    lost.erase(lost.begin() + 7);
    added.insert(added.begin() + 3, LettersOf("C")[0]);
    for (const Letters& read : {substituted, lost, added}) {
        const auto mended = OneEditFrom(read, oligo.size(), isOligo);
        ASSERT_TRUE(mended.has_value());
        EXPECT_EQ(*mended, oligo);
    }
    // Two edits away: nothing.
    Letters twice = substituted;
    twice[10] = LettersOf("A")[0] == twice[10] ? LettersOf("G")[0] : LettersOf("A")[0];
    EXPECT_FALSE(OneEditFrom(twice, oligo.size(), isOligo).has_value());
    // Two edits that both pass: nothing either.
    EXPECT_FALSE(OneEditFrom(substituted, oligo.size(), [](const Letters&) { return true; }).has_value());
}

}  // namespace
}  // namespace quenlix::pool::recover
