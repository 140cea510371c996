// Pools of the nanopore profile: written under the same screen, denser than
// 1.2 bits a letter, recovered with no option from their oligos and from
// reads with nanopore errors; the stored pool is what the writer still
// makes.

#include <gtest/gtest.h>

#include <fstream>

#include "PoolTestSupport.h"
#include "pool/NanoporeProfile.h"

namespace quenlix::pool {
namespace {

using pooltest::MakePool;
using pooltest::RandomBytes;
using pooltest::RecoverFrom;
using pooltest::SequencesOf;

PoolOptions Nanopore() {
    PoolOptions options;
    options.profile = kProfileNanopore;
    options.length = kNanoporeDefaultLength;
    return options;
}

TEST(NanoporeProfile, OligosMeetTheScreenAtTheDensityOfTheGoal) {
    PoolOptions options = Nanopore();
    options.forwardPrimer = "ACACGACGCTCTTCCGATCT";
    options.reversePrimer = "AGACGTGTGCTCTTCCGATCT";
    for (const auto& bytes : {RandomBytes(100000, 41), std::vector<std::uint8_t>(20000, 0)}) {
        const pooltest::MadePool made = MakePool(bytes, options);
        for (const std::string& oligo : SequencesOf(made.text)) {
            ASSERT_EQ(oligo.size(), 20u + 204u + 21u);
            int gc = 0, run = 0, longest = 0;
            for (std::size_t i = 0; i < oligo.size(); ++i) {
                gc += oligo[i] == 'G' || oligo[i] == 'C';
                run = i > 0 && oligo[i] == oligo[i - 1] ? run + 1 : 1;
                longest = std::max(longest, run);
            }
            ASSERT_LE(longest, 3) << oligo;
            ASSERT_GE(100 * gc, 40 * static_cast<int>(oligo.size())) << oligo;
            ASSERT_LE(100 * gc, 60 * static_cast<int>(oligo.size())) << oligo;
        }
        if (bytes.size() == 100000) {
            EXPECT_GE(made.summary.bitsPerLetter, 1.2);
        }
    }
}

TEST(NanoporeProfile, RecoversFromItsOligosAndFromNoisyReadsWithNoOption) {
    const std::vector<std::uint8_t> bytes = RandomBytes(1200, 42);
    const pooltest::MadePool made = MakePool(bytes, Nanopore(), "n.bin");
    const std::vector<std::string> oligos = SequencesOf(made.text);
    const RecoverResult clean = RecoverFrom(oligos);
    ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered) << clean.message;
    EXPECT_EQ(clean.header.profile, kProfileNanopore);
    EXPECT_EQ(clean.file.Bytes(), bytes);

    // 8 % errors, two in five substitutions, indels likelier in runs, cut
    // and flanked reads, log-normal coverage around 15.
    SimulateOptions run;
    run.seed = 43;
    run.coverage = 15;
    run.substitution = 0.032;
    run.insertion = 0.024;
    run.deletion = 0.024;
    run.reverse = 0.5;
    run.profile = ReadProfile::kNanopore;
    const RecoverResult noisy = RecoverFrom(pooltest::ReadsOf(pooltest::SimulateText(oligos, run)));
    ASSERT_EQ(noisy.outcome, RecoverOutcome::Recovered) << noisy.message;
    EXPECT_EQ(noisy.file.Bytes(), bytes);

    // The same reads but too few of them: a refusal, never a wrong file.
    run.coverage = 1;
    const RecoverResult thin = RecoverFrom(pooltest::ReadsOf(pooltest::SimulateText(oligos, run)));
    if (thin.outcome == RecoverOutcome::Recovered) {
        EXPECT_EQ(thin.file.Bytes(), bytes);
    } else {
        EXPECT_TRUE(thin.file.Bytes().empty());
    }
}

// Primers are the same letters in every read: left on reads of 10 %
// errors (which seldom hold them exactly) they join the clusters of
// different oligos, which then fit no path of the inner code.
TEST(NanoporeProfile, PrimedReadsWithTheirPrimersGiven) {
    PoolOptions options = Nanopore();
    options.forwardPrimer = "ACACGACGCTCTTCCGATCT";
    options.reversePrimer = "AGACGTGTGCTCTTCCGATCT";
    const std::vector<std::uint8_t> bytes = RandomBytes(6000, 44);
    const pooltest::MadePool made = MakePool(bytes, options, "p.bin");
    SimulateOptions run;
    run.seed = 45;
    run.coverage = 20;
    run.substitution = 0.04;
    run.insertion = 0.03;
    run.deletion = 0.03;
    run.reverse = 0.5;
    run.profile = ReadProfile::kNanopore;
    const RecoverResult primed = RecoverFrom(pooltest::ReadsOf(pooltest::SimulateText(SequencesOf(made.text), run)),
                                             options.forwardPrimer, options.reversePrimer);
    ASSERT_EQ(primed.outcome, RecoverOutcome::Recovered) << primed.message;
    EXPECT_EQ(primed.file.Bytes(), bytes);
}

TEST(NanoporeProfile, TheStoredPoolIsWhatTheWriterMakes) {
    // The bytes of the stored pool's file (see StoredPoolsTest).
    std::vector<std::uint8_t> bytes(1500);
    std::uint64_t x = 5;
    for (std::uint8_t& byte : bytes) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<std::uint8_t>(x >> 56);
    }
    PoolOptions options = Nanopore();
    options.format = PoolTextFormat::Lines;
    const pooltest::MadePool made = MakePool(bytes, options, "nanopore.bin");
    std::ifstream in(std::string(QUENLIX_FIXTURES) + "/v2-nanopore.txt");
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(made.text, stored);
}

TEST(NanoporeProfile, LengthsOfTheInnerCode) {
    // A plain body of 160 letters is 40 bytes: 64 threes of 5 bits in 192
    // letters, and 12 tail letters.
    EXPECT_EQ(PhysicalLength(160), 204);
    EXPECT_EQ(PlainLengthFor(204), 160);
    EXPECT_EQ(PlainLengthFor(203), 156);
    EXPECT_EQ(PhysicalLength(200), 252);
    EXPECT_EQ(PlainLengthFor(60), 0);
    EXPECT_EQ(PlainLengthsNear(205, 3).front(), 160);
    PoolOptions tooLong = Nanopore();
    tooLong.length = 253;
    EXPECT_THROW(CheckPoolOptions(tooLong), PoolError);
    PoolOptions versionOne = Nanopore();
    versionOne.formatVersion = 1;
    EXPECT_THROW(CheckPoolOptions(versionOne), PoolError);
}

}  // namespace
}  // namespace quenlix::pool
