// Recover from reads of the read model of these tests (not `simulate`):
// reads with a few percent of errors, indels anywhere, trimmed, flanked,
// either strand, in any order. The file comes back exactly, or recover
// refuses: never other bytes.
#include <gtest/gtest.h>

#include <map>

#include "../PoolTestSupport.h"
#include "ReadModel.h"

namespace quenlix::pooltest {
namespace {

struct NoisyCase {
    const char* name;
    ReadProfile profile;
    std::size_t fileBytes;
};

ReadProfile Nanopore(double total, double coverage) {
    ReadProfile p = ErrorProfile(total, coverage);
    p.runFactor = 3;
    p.trimmed = 0.05;
    p.flanked = 0.3;
    return p;
}

ReadProfile Skewed(ReadProfile p, double lost) {
    p.dispersion = 4;
    p.lost = lost;
    return p;
}

class NoisyReads : public ::testing::TestWithParam<NoisyCase> {};

TEST_P(NoisyReads, GiveTheFileBack) {
    const NoisyCase& c = GetParam();
    for (std::uint32_t seed : {1u, 2u}) {
        const std::vector<std::uint8_t> bytes = RandomBytes(c.fileBytes, seed);
        const MadePool pool = MakePool(bytes);
        ReadModel model(c.profile, seed * 7919);
        const pool::RecoverResult result = RecoverFrom(model.ReadsOf(SequencesOf(pool.text)));
        ASSERT_EQ(result.outcome, pool::RecoverOutcome::Recovered) << c.name << " seed " << seed << ": " << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes) << c.name << " seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, NoisyReads,
                         ::testing::Values(NoisyCase{"errors5at15x", ErrorProfile(0.05, 15), 6000},
                                           NoisyCase{"errors3at10xSkewed", Skewed(ErrorProfile(0.03, 10), 0), 6000},
                                           NoisyCase{"deletionHeavy2at15x", ErrorProfile(0.02, 15, 0.7), 6000},
                                           NoisyCase{"errors1at10xSkewedLost2", Skewed(ErrorProfile(0.01, 10), 0.02), 6000},
                                           NoisyCase{"nanopore1at10x", Nanopore(0.01, 10), 6000},
                                           NoisyCase{"nanopore4at20x", Nanopore(0.04, 20), 6000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Primed pools: at a few percent of errors most reads have an insertion or
// deletion somewhere in their primers, so the primers must come off them by
// edit distance like the others' do by position, or an oligo's reads split
// into two kinds (primers on, primers off) that cluster apart. Short
// primers are the hard case: chance letters fit them nearly as well.
struct PrimedCase {
    const char* name;
    const char* forward;
    const char* reverse;
    ReadProfile profile;
};

class PrimedNoisyReads : public ::testing::TestWithParam<PrimedCase> {};

TEST_P(PrimedNoisyReads, GiveTheFileBack) {
    const PrimedCase& c = GetParam();
    for (std::uint32_t seed : {1u, 2u}) {
        const std::vector<std::uint8_t> bytes = RandomBytes(6000, seed + 40);
        pool::PoolOptions options;
        options.forwardPrimer = c.forward;
        options.reversePrimer = c.reverse;
        const MadePool pool = MakePool(bytes, options);
        ReadModel model(c.profile, seed * 104729);
        const pool::RecoverResult result = RecoverFrom(model.ReadsOf(SequencesOf(pool.text)), c.forward, c.reverse);
        ASSERT_EQ(result.outcome, pool::RecoverOutcome::Recovered) << c.name << " seed " << seed << ": " << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes) << c.name << " seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Primers, PrimedNoisyReads,
                         ::testing::Values(PrimedCase{"truSeq5at12x", "ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT", ErrorProfile(0.05, 12)},
                                           PrimedCase{"short5at12x", "GATCGTAGCTAG", "CTGATCGATGCA", ErrorProfile(0.05, 12)},
                                           PrimedCase{"short3at10xFlanked", "GATCGTAGCTAG", "CTGATCGATGCA", Nanopore(0.03, 10)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads far too noisy or too few for the pool: refused, never a wrong file.
// Reads past the memory budget are clustered from the temporary file,
// every length's last chunk of reads too (most lengths of noisy reads hold
// a few reads only): the same clusters, the same file, the same report as
// in memory.
TEST(NoisyReads, PastTheBudgetGiveWhatTheyGiveInMemory) {
    const std::vector<std::uint8_t> bytes = RandomBytes(6000, 41);
    ReadModel model(Nanopore(0.05, 15), 43);
    const std::vector<std::string> reads = model.ReadsOf(SequencesOf(MakePool(bytes).text));
    const pool::RecoverResult inMemory = RecoverFrom(reads);
    ASSERT_EQ(inMemory.outcome, pool::RecoverOutcome::Recovered) << inMemory.message;
    for (const std::size_t budget : {std::size_t{16} << 10, std::size_t{1}}) {
        SCOPED_TRACE(budget);
        bool spilled = false;
        const pool::RecoverResult result = RecoverWithin(reads, budget, spilled);
        EXPECT_TRUE(spilled);
        ASSERT_EQ(result.outcome, pool::RecoverOutcome::Recovered) << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes);
        EXPECT_EQ(pool::ReportTsv(result), pool::ReportTsv(inMemory));
    }
}

TEST(NoisyReads, BeyondWhatCanBeReadAreRefusedNotGuessed) {
    const std::vector<std::uint8_t> bytes = RandomBytes(6000, 3);
    const MadePool pool = MakePool(bytes);
    for (const auto& [total, coverage] : std::vector<std::pair<double, double>>{{0.12, 4}, {0.08, 3}, {0.05, 2}}) {
        ReadModel model(ErrorProfile(total, coverage), 5);
        const pool::RecoverResult result = RecoverFrom(model.ReadsOf(SequencesOf(pool.text)));
        if (result.outcome == pool::RecoverOutcome::Recovered) {
            EXPECT_EQ(result.file.Bytes(), bytes) << total << " at " << coverage << "x";
        } else {
            EXPECT_FALSE(result.message.empty());
            EXPECT_EQ(result.file.Size(), 0u);
        }
    }
}

// The body length comes from the header, not from the most common read
// length: with most reads a letter short, the pool still reads.
TEST(NoisyReads, MostReadsALetterShortStillGiveTheBodyLength) {
    const std::vector<std::uint8_t> bytes = RandomBytes(4000, 4);
    const MadePool pool = MakePool(bytes);
    ReadProfile p = ErrorProfile(0.012, 15, 1.0);  // deletions only: about one a read
    ReadModel model(p, 9);
    const std::vector<std::string> reads = model.ReadsOf(SequencesOf(pool.text));
    std::map<std::size_t, int> lengths;
    for (const std::string& read : reads) ++lengths[read.size()];
    ASSERT_GT(lengths[149], lengths[150]) << "the case needs reads a letter short to outnumber whole ones";
    const pool::RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, pool::RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
}

}  // namespace
}  // namespace quenlix::pooltest
