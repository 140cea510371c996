// The error profile of clustered reads: each read aligned to its oligo
// where flanks and trimmed ends are allowed, its errors counted where
// they fall along the body; and, through a whole recovery, the counts of
// the errors the tests' own read model made, by kind.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../PoolTestSupport.h"
#include "pool/recover/ClusterProfile.h"
#include "ReadModel.h"
#include "StoredNanoporePool.h"

namespace quenlix::pool::recover {
namespace {

constexpr std::size_t kPrimer = 20, kBody = 100;

std::string RandomLetters(std::size_t count, std::mt19937& engine) {
    std::string letters(count, 'A');
    for (char& c : letters) c = "ACGT"[engine() % 4];
    return letters;
}

enum class Kind { Substitution, Insertion, Deletion };

struct Edit {
    Kind kind;
    std::size_t at;  // position in the oligo's letters, primers counted
};

struct PlacedCase {
    const char* name;
    std::vector<Edit> edits;
    std::size_t lead = 0, trail = 0;        // random letters before and after the read
    std::size_t cutStart = 0, cutEnd = 0;   // oligo letters missing at the read's ends
    bool backwards = false;                 // the read is of the other strand
    bool guessedBackwards = false;          // the way round tried first
    std::vector<Edit> expected;             // at body positions
};

// An oligo whose letters differ from both neighbours at every position an
// edit is placed (so that an indel has one place, not any in a run), and
// every edit made with a letter unlike those around it.
class PlacedErrors : public ::testing::TestWithParam<PlacedCase> {
protected:
    void SetUp() override {
        std::mt19937 engine(11);
        oligo_ = RandomLetters(kPrimer + kBody + kPrimer, engine);
        for (std::size_t i = 1; i + 1 < oligo_.size(); ++i) {
            while (oligo_[i] == oligo_[i - 1] || oligo_[i] == oligo_[i + 1]) oligo_[i] = "ACGT"[engine() % 4];
        }
    }
    static char Unlike(char a, char b, char c) {
        for (char letter : std::string("ACGT")) {
            if (letter != a && letter != b && letter != c) return letter;
        }
        return 'A';
    }
    std::string ReadWith(const PlacedCase& c) const {
        std::string read;
        for (std::size_t i = 0; i < oligo_.size(); ++i) {
            const char before = i ? oligo_[i - 1] : 'A', after = i + 1 < oligo_.size() ? oligo_[i + 1] : 'A';
            bool lost = false;
            for (const Edit& e : c.edits) {
                if (e.at != i) continue;
                if (e.kind == Kind::Insertion) read += Unlike(before, oligo_[i], after);
                lost = lost || e.kind == Kind::Deletion;
            }
            if (lost) continue;
            bool substituted = false;
            for (const Edit& e : c.edits) substituted = substituted || (e.at == i && e.kind == Kind::Substitution);
            read += substituted ? Unlike(before, oligo_[i], after) : oligo_[i];
        }
        read = read.substr(c.cutStart, read.size() - c.cutStart - c.cutEnd);
        std::mt19937 engine(23);
        read = RandomLetters(c.lead, engine) + read + RandomLetters(c.trail, engine);
        return c.backwards ? pooltest::ReverseComplementText(read) : read;
    }
    std::string oligo_;
};

TEST_P(PlacedErrors, CountWhereTheyFallAlongTheBody) {
    const PlacedCase& c = GetParam();
    ErrorProfile profile;
    const auto counted = AddAlignedRead(LettersOf(ReadWith(c)), LettersOf(oligo_), {kPrimer, kBody}, c.guessedBackwards, profile);
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(*counted, c.backwards);
    EXPECT_EQ(profile.reads, 1u);
    std::vector<std::uint64_t> substitutions(kBody, 0), insertions(kBody, 0), deletions(kBody, 0);
    for (const Edit& e : c.expected) {
        ++(e.kind == Kind::Substitution ? substitutions : e.kind == Kind::Insertion ? insertions : deletions)[e.at];
    }
    EXPECT_EQ(profile.substitutions, substitutions);
    EXPECT_EQ(profile.insertions, insertions);
    EXPECT_EQ(profile.deletions, deletions);
}

constexpr Kind S = Kind::Substitution, I = Kind::Insertion, D = Kind::Deletion;
INSTANTIATE_TEST_SUITE_P(
    Reads, PlacedErrors,
    ::testing::Values(
        PlacedCase{"clean", {}, 0, 0, 0, 0, false, false, {}},
        PlacedCase{"substitutionsAtTheBodysEnds", {{S, 20}, {S, 31}, {S, 119}}, 0, 0, 0, 0, false, false, {{S, 0}, {S, 11}, {S, 99}}},
        PlacedCase{"oneOfEachKind", {{S, 25}, {I, 50}, {D, 90}}, 0, 0, 0, 0, false, false, {{S, 5}, {I, 30}, {D, 70}}},
        PlacedCase{"otherStrand", {{S, 25}, {I, 50}, {D, 90}}, 0, 0, 0, 0, true, true, {{S, 5}, {I, 30}, {D, 70}}},
        PlacedCase{"otherStrandGuessedWrong", {{S, 25}, {I, 50}, {D, 90}}, 0, 0, 0, 0, true, false, {{S, 5}, {I, 30}, {D, 70}}},
        PlacedCase{"flankedBothEnds", {{D, 40}, {S, 100}}, 15, 9, 0, 0, false, true, {{D, 20}, {S, 80}}},
        PlacedCase{"errorsInThePrimersAreNotTheBodys", {{S, 3}, {D, 10}, {I, 130}, {S, 60}}, 0, 0, 0, 0, false, false, {{S, 40}}},
        PlacedCase{"trimmedIntoTheBodyAtItsStart", {{D, 70}}, 0, 0, 30, 0, false, false, {{D, 50}}},
        PlacedCase{"trimmedAtItsEndOtherStrand", {{I, 45}, {S, 80}}, 0, 0, 0, 28, true, true, {{I, 25}, {S, 60}}},
        PlacedCase{"severalSpreadOut", {{S, 22}, {D, 35}, {I, 48}, {S, 61}, {D, 77}, {I, 93}, {S, 108}}, 4, 4, 0, 0, false, false,
                   {{S, 2}, {D, 15}, {I, 28}, {S, 41}, {D, 57}, {I, 73}, {S, 88}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlacedErrors, AnotherOligosReadIsLeftOut) {
    std::mt19937 engine(99);
    ErrorProfile profile;
    EXPECT_FALSE(AddAlignedRead(LettersOf(RandomLetters(oligo_.size(), engine)), LettersOf(oligo_), {kPrimer, kBody}, false, profile));
    EXPECT_EQ(profile.reads, 0u);
    EXPECT_EQ(std::accumulate(profile.substitutions.begin(), profile.substitutions.end(), std::uint64_t{0}), 0u);
}

std::uint64_t Sum(const std::vector<std::uint64_t>& counts) { return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}); }

// The reads of a whole recovery that goes through the clusters: nearly
// every read profiled, and the profile's counts near those the model
// made. The alignment explains a read by the fewest edits, and where
// several explain it as cheaply takes one: a letter added within two of
// one lost reads as one or two substitutions, two substitutions side by
// side where the letters shift as a letter added and one lost, an indel
// among a read's last letters as a substitution beside the free flank.
// Measured when written (each kind counted over made, in the reads
// profiled): substitutions 0.95-1.05, insertions 0.87-0.98, deletions
// 0.91-1.09, the same when each read is aligned to its own oligo without
// the clustering. Hence 0.80-1.15: far from what a fault makes of them
// (a kind counted as another, with five deletions made to one insertion;
// a read counted twice; reads of unknown clusters counted at all).
struct ModelCase {
    const char* name;
    pooltest::ReadProfile profile;
    bool nanopore;  // the stored nanopore pool, else a plain pool of a random file
};

class ProfiledRecovery : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ProfiledRecovery, CountsTheErrorsTheReadModelMade) {
    const ModelCase& c = GetParam();
    const std::vector<std::string> oligos =
        c.nanopore ? pooltest::StoredNanoporeOligos() : pooltest::SequencesOf(pooltest::MakePool(pooltest::RandomBytes(4000, 5)).text);
    pooltest::ReadModel model(c.profile, 31);
    const std::vector<std::string> reads = model.ReadsOf(oligos);
    RecoveryLimits limits;
    limits.threads = 2;
    limits.profileErrors = true;
    Recovery recovery("", "", limits);
    for (const std::string& read : reads) recovery.AddRead(read);
    const RecoverResult result = recovery.Finish();
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    const ErrorProfile& e = result.report.errors;
    EXPECT_EQ(e.substitutions.size(), oligos.front().size());
    // Reads of clusters whose consensus held no check are aligned to the
    // oligo the codewords rebuilt: 98.9-100 % of the reads were profiled
    // when written; without the rebuilt oligos, 96.2 % in the first case
    // and 97.4 % in the sparse one.
    EXPECT_GE(e.reads, reads.size() * 97 / 100);
    EXPECT_LE(e.reads, reads.size());
    // The model's errors in the reads profiled, taken as those of any read.
    const double share = static_cast<double>(e.reads) / static_cast<double>(reads.size());
    const auto expectNear = [&](const char* kind, std::uint64_t counted, std::uint64_t made) {
        const double ratio = static_cast<double>(counted) / (share * static_cast<double>(made));
        EXPECT_TRUE(ratio >= 0.80 && ratio <= 1.15) << c.name << ": " << kind << " counted " << counted << " of " << made << " made";
    };
    expectNear("substitutions", Sum(e.substitutions), model.made.substitutions);
    expectNear("insertions", Sum(e.insertions), model.made.insertions);
    expectNear("deletions", Sum(e.deletions), model.made.deletions);
}

pooltest::ReadProfile Flanked(pooltest::ReadProfile p) {
    p.flanked = 0.3;
    return p;
}

INSTANTIATE_TEST_SUITE_P(Reads, ProfiledRecovery,
                         ::testing::Values(ModelCase{"plainFivePercent", Flanked(pooltest::ErrorProfile(0.05, 12)), false},
                                           ModelCase{"plainSubstitutionHeavy", pooltest::ErrorProfile(0.05, 12, 0.1), false},
                                           ModelCase{"plainDeletionHeavy", pooltest::ErrorProfile(0.05, 12, 0.7), false},
                                           ModelCase{"nanoporeTenPercent", Flanked(pooltest::ErrorProfile(0.10, 12)), true},
                                           ModelCase{"nanoporeSparse", Flanked(pooltest::ErrorProfile(0.12, 7)), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clusters whose oligo is not known take the rebuilt oligo their
// consensus (plain) or first read (nanopore) lies near, either way round;
// clusters of other letters, and reads alone, take none.
TEST(RebuiltOligos, GoToTheClustersThatLieNearThem) {
    std::mt19937 engine(41);
    const std::vector<Letters> rebuilt = {LettersOf(RandomLetters(150, engine)), LettersOf(RandomLetters(150, engine))};
    const auto withEdits = [&](Letters letters, int edits, bool turned) {
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = 10 + engine() % 130;
            if (e % 3 == 0) letters[at] = static_cast<std::uint8_t>((letters[at] + 1) & 3);
            if (e % 3 == 1) letters.erase(letters.begin() + static_cast<std::ptrdiff_t>(at));
            if (e % 3 == 2) letters.insert(letters.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(engine() & 3));
        }
        if (turned) ReverseComplement(letters.data(), letters.size());
        return letters;
    };
    const Letters other = LettersOf(RandomLetters(150, engine));
    const std::vector<Letters> firsts = {withEdits(rebuilt[0], 6, false), withEdits(rebuilt[1], 9, true), other, rebuilt[0], rebuilt[1]};
    const std::vector<std::uint32_t> sizes = {3, 2, 4, 1, 2};
    // Expected: the rebuilt oligo taken (-1: none) and which way round.
    const std::vector<std::pair<int, bool>> expected = {{0, false}, {1, true}, {-1, false}, {-1, false}, {-1, false}};
    const Cores cores(2);

    std::vector<ClusterConsensus> consensus(firsts.size());
    for (std::size_t c = 0; c < firsts.size(); ++c) {
        consensus[c].Set(firsts[c]);
        consensus[c].reads = sizes[c];
        if (c % 2 == 0) consensus[c].Pack();  // held as a large pool holds them, or not
    }
    std::vector<ClusterOligo> byConsensus(firsts.size());
    byConsensus[4] = {other, false};  // known already: kept
    MatchRebuilt(consensus, rebuilt, byConsensus, cores);

    // The same clusters as reads: the first read of each, and as many
    // others as the cluster holds.
    std::vector<Letters> reads;
    ReadClusters clusters;
    for (std::size_t c = 0; c < firsts.size(); ++c) {
        clusters.firstRead.push_back(static_cast<std::uint32_t>(reads.size()));
        for (std::uint32_t r = 0; r < sizes[c]; ++r) {
            reads.push_back(firsts[c]);
            clusters.clusterOf.push_back(static_cast<std::uint32_t>(c));
            clusters.reversed.push_back(0);
        }
    }
    std::vector<ClusterOligo> byReads(firsts.size());
    byReads[4] = {other, false};
    MatchRebuiltByReads(pooltest::AccessTo(reads), clusters, rebuilt, byReads, cores);

    for (const auto* oligos : {&byConsensus, &byReads}) {
        for (std::size_t c = 0; c + 1 < firsts.size(); ++c) {
            const auto [which, backwards] = expected[c];
            EXPECT_EQ((*oligos)[c].letters, which < 0 ? Letters{} : rebuilt[static_cast<std::size_t>(which)]) << "cluster " << c;
            if (which >= 0) {
                EXPECT_EQ((*oligos)[c].backwards, backwards) << "cluster " << c;
            }
        }
        EXPECT_EQ((*oligos)[4].letters, other);
    }
}

// Reads whose errors only the clusters see: without the asking, no
// profile and no alignments.
TEST(ProfiledRecovery, IsMadeOnlyWhenAskedFor) {
    pooltest::ReadModel model(pooltest::ErrorProfile(0.05, 12), 31);
    const std::vector<std::string> oligos = pooltest::SequencesOf(pooltest::MakePool(pooltest::RandomBytes(2000, 6)).text);
    const pool::RecoverResult result = pooltest::RecoverFrom(model.ReadsOf(oligos));
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.report.errors.reads, 0u);
    EXPECT_TRUE(result.report.errors.substitutions.empty());
}

}  // namespace
}  // namespace quenlix::pool::recover
