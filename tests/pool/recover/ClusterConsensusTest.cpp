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
    int leastExact;     // of 20 oligos, as voted or with narrow calls turned
    int leastOutright;  // of the same 20 in either orientation, as voted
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
    int exact = 0, outright[2] = {0, 0};
    for (int n = 0; n < 20; ++n) {
        const std::string oligo = RandomOligo(engine, 150);
        std::vector<Letters> reads;
        for (int r = 0; r < c.reads; ++r) reads.push_back(LettersOf(model.ReadOf(oligo)));
        const ClusterConsensus consensus = ConsensusOf(reads);
        const Letters truth = LettersOf(oligo);
        // The oligo as voted, or as one of its narrow calls turned the other way.
        const auto body = BodyOf(consensus, truth.size(), [&](const Letters& l) { return l == truth; });
        exact += body.has_value();
        outright[0] += consensus.Unpacked() == truth;
        // The same reads backwards: where a letter lost or added in a run
        // is placed must not depend on the strand the cluster is read on.
        for (Letters& read : reads) ReverseComplement(read.data(), read.size());
        Letters backwards = truth;
        ReverseComplement(backwards.data(), backwards.size());
        outright[1] += ConsensusOf(reads).Unpacked() == backwards;
    }
    EXPECT_GE(exact, c.leastExact) << c.name;
    EXPECT_GE(outright[0], c.leastOutright) << c.name << " forwards";
    EXPECT_GE(outright[1], c.leastOutright) << c.name << " backwards";
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ConsensusByProfile,
    ::testing::Values(ConsensusCase{"substitutions", With(pooltest::ErrorProfile(0.05, 0, 0), 0, 0, 1), 7, 20, 18},
                      ConsensusCase{"even5", With(pooltest::ErrorProfile(0.05, 0), 0, 0, 1), 10, 19, 17},
                      ConsensusCase{"even5_15", With(pooltest::ErrorProfile(0.05, 0), 0, 0, 1), 15, 20, 20},
                      ConsensusCase{"deletions", With(pooltest::ErrorProfile(0.02, 0, 0.7), 0, 0, 1), 8, 20, 18},
                      ConsensusCase{"flanked", With(pooltest::ErrorProfile(0.01, 0), 0, 0.3, 1), 8, 20, 19},
                      ConsensusCase{"trimmed", With(pooltest::ErrorProfile(0.01, 0), 0.2, 0, 1), 8, 20, 19},
                      ConsensusCase{"nanopore", With(pooltest::ErrorProfile(0.03, 0), 0.05, 0.3, 3), 12, 19, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// The draft is the cluster's read of middle length: whatever it lacks or
// adds, the other reads must outvote, at the oligo's ends as anywhere, and
// where the letters lost or added could be placed at several places of a
// run or a repeat.
struct DraftCase {
    const char* name;
    std::size_t from, to;  // the draft read has oligo[from, to) replaced by `instead`
    const char* instead;
};

class FlawedDraft : public ::testing::TestWithParam<DraftCase> {};

TEST_P(FlawedDraft, IsOutvoted) {
    const DraftCase& c = GetParam();
    // Runs and repeats placed where the cases cut: "CACACA" at 40, "GGGG" at 80.
    std::mt19937 engine(5);
    std::string oligo = RandomOligo(engine, 150);
    oligo.replace(40, 6, "CACACA");
    oligo.replace(80, 4, "GGGG");
    std::string draft = oligo;
    draft.replace(c.from, c.to - c.from, c.instead);
    // Four other reads, each with errors of its own away from the draft's,
    // two of them shorter and two longer than the draft so that it is the
    // read of middle length.
    std::vector<std::string> reads = {draft, oligo, oligo, oligo, oligo};
    reads[1].erase(120, 1);
    reads[1].erase(20, 2);
    reads[2].erase(100, 3);
    reads[3].insert(60, "TTT");
    reads[3][130] = reads[3][130] == 'A' ? 'C' : 'A';
    reads[4].insert(10, "G");
    reads[4].insert(140, "AC");
    for (const bool backwards : {false, true}) {
        std::vector<Letters> letters;
        for (const std::string& read : reads) letters.push_back(LettersOf(read));
        Letters truth = LettersOf(oligo);
        if (backwards) {
            for (Letters& read : letters) ReverseComplement(read.data(), read.size());
            ReverseComplement(truth.data(), truth.size());
        }
        EXPECT_EQ(ConsensusOf(letters).Unpacked(), truth) << c.name << (backwards ? " backwards" : " forwards");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlawedDraft,
                         ::testing::Values(DraftCase{"first_letter_lost", 0, 1, ""}, DraftCase{"last_letter_lost", 149, 150, ""},
                                           DraftCase{"last_two_lost", 148, 150, ""}, DraftCase{"letter_added_first", 0, 0, "T"},
                                           DraftCase{"repeat_unit_lost", 40, 46, "CACA"}, DraftCase{"repeat_unit_added", 40, 46, "CACACACA"},
                                           DraftCase{"run_letter_lost", 80, 84, "GGG"}, DraftCase{"run_letter_added", 80, 84, "GGGGG"},
                                           DraftCase{"two_apart_lost", 70, 72, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsensusOf, OneReadIsItsOwnConsensus) {
    const Letters read = LettersOf("ACGTTGCAACGT");
    EXPECT_EQ(ConsensusOf({read}).Unpacked(), read);
}

TEST(WithDoubts, AppliesSubstitutionsDropsAndInsertionsPackedOrNot) {
    for (const bool packed : {false, true}) {
        ClusterConsensus c;
        c.Set(LettersOf("ACGTTGA"));
        c.doubts = {{Doubt::Kind::Substitute, 0, LettersOf("T")[0]}, {Doubt::Kind::Drop, 2, 0}, {Doubt::Kind::Insert, 7, LettersOf("G")[0]}};
        if (packed) c.Pack();
        EXPECT_EQ(c.Length(), 7u) << packed;
        EXPECT_EQ(c.Unpacked(), LettersOf("ACGTTGA")) << packed;
        EXPECT_EQ(WithDoubts(c, {0, 1, 2}), LettersOf("TCTTGAG")) << packed;
        EXPECT_EQ(WithDoubts(c, {}), LettersOf("ACGTTGA")) << packed;
    }
}

TEST(BodyOf, TakesNoneWhenTwoSetsOfOneSizeGiveOligos) {
    ClusterConsensus c;
    c.Set(LettersOf("ACGTA"));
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
