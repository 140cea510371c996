// Pools of the nanopore profile: written under the same screen, denser than
// 1.2 bits a letter, recovered with no option from their oligos and from
// reads with nanopore errors; the stored pool is what the writer still
// makes.

#include <gtest/gtest.h>

#include <fstream>

#include "PoolTestSupport.h"
#include "pool/NanoporeProfile.h"
#include "pool/inner/InnerCode.h"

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

// The seed that a screen of whole bodies picks: every seed in turn, its
// message in the inner code, the letters packed and screened.
bool EncodeByWholeBodies(const Scrambler& scrambler, const ScreenTest& screen, std::uint32_t address,
                         const std::uint8_t* payload, std::uint8_t* body) {
    const OligoLayout& layout = scrambler.Layout();
    const std::vector<std::uint8_t> schedule = inner::BitSchedule(NanoporeShape(layout.length));
    const std::uint64_t plainTail = (std::uint64_t{address} << layout.checkBits) | scrambler.Check(address, payload);
    const int firstSeed = static_cast<int>((address * 0x9E3779B1u) >> 24);
    for (int attempt = 0; attempt < kSeedCount; ++attempt) {
        const int seed = (firstSeed + attempt) % kSeedCount;
        std::vector<std::uint8_t> message(static_cast<std::size_t>(layout.bodyBytes()), 0);
        message[0] = static_cast<std::uint8_t>(seed);
        std::copy(payload, payload + layout.payloadBytes, message.begin() + 1);
        scrambler.ScramblePayload(seed, address, message.data() + 1);
        const std::uint64_t tail = plainTail ^ scrambler.TailMask(seed);
        for (int i = 0; i < layout.tailBits(); ++i) {
            const int bit = kSeedBits + 8 * layout.payloadBytes + i;
            if ((tail >> (layout.tailBits() - 1 - i)) & 1) message[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
        std::vector<std::uint8_t> letters(schedule.size());
        inner::EncodeByBits(schedule, 0, message.data(), letters.data());
        PackLetters(letters.data(), static_cast<int>(letters.size()), body);
        if (screen.Passes(body)) return true;
    }
    return false;
}

struct NanoporeScreenCase {
    const char* label;
    Screen screen;
    const char* forward;
    const char* reverse;
};

// The letter-by-letter screen that stops at the first run too long picks
// the seed and letters that screening whole bodies picks, whatever the
// screen, primers (their runs continued by the body at either end),
// length and address width; and fails where it fails.
TEST(NanoporeEncoder, ChoosesWhatScreeningWholeBodiesChooses) {
    const NanoporeScreenCase cases[] = {
        {"default", {40, 60, 3}, "", ""},
        {"narrow", {45, 55, 3}, "", ""},
        {"runsOfFive", {30, 70, 5}, "", ""},
        {"primers", {40, 60, 3}, "ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT"},
        {"primersEndingInRuns", {40, 60, 3}, "ACGTAGCTGGG", "TCAGTCAGCCC"},
        {"primersOfOneLetter", {40, 60, 4}, "G", "C"},
        {"runsOfTwo", {0, 100, 2}, "TT", ""},  // often no seed passes
        {"gcOnly", {48, 52, 40}, "", ""},
    };
    const std::vector<std::uint8_t> payloads[] = {std::vector<std::uint8_t>(64, 0x00), std::vector<std::uint8_t>(64, 0xFF),
                                                  RandomBytes(64, 12)};
    int compared = 0, refused = 0;
    for (const NanoporeScreenCase& c : cases) {
        const Primers primers = MakePrimers(c.forward, c.reverse);
        for (int length = 60; length <= kMaxLength; length += 4) {
            const ScreenTest screen(c.screen, primers, PhysicalLength(length));
            for (const OligoLayout& layout : {DataLayout(length, 300), DataLayout(length, (std::uint64_t{1} << 22) + 1),
                                              HeaderLayout(length)}) {
                const Scrambler scrambler(0xFEDCBA9876543210ULL + static_cast<std::uint64_t>(length), layout);
                const NanoporeEncoder encoder(scrambler, screen);
                const std::size_t bodyBytes = (2 * static_cast<std::size_t>(PhysicalLength(length)) + 7) / 8;
                for (int i = 0; i < 4; ++i) {
                    const auto address = static_cast<std::uint32_t>((i * 104729u + static_cast<unsigned>(length)) &
                                                                    ((1u << layout.addressBits) - 1));
                    std::vector<std::uint8_t> payload = payloads[static_cast<std::size_t>(i) % std::size(payloads)];
                    payload[static_cast<std::size_t>(i) % static_cast<std::size_t>(layout.payloadBytes)] ^= static_cast<std::uint8_t>(i + 1);
                    std::vector<std::uint8_t> whole(bodyBytes, 0xEE), fast(bodyBytes, 0xDD);
                    const bool wholeFound = EncodeByWholeBodies(scrambler, screen, address, payload.data(), whole.data());
                    const bool fastFound = encoder.Encode(address, payload.data(), fast.data());
                    SCOPED_TRACE(std::string(c.label) + ", length " + std::to_string(length) + ", address " + std::to_string(address));
                    ASSERT_EQ(fastFound, wholeFound);
                    if (wholeFound) {
                        ASSERT_EQ(fast, whole);
                    } else {
                        ++refused;
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 800);
    EXPECT_GT(refused, 0);  // the screen of runs of two refused some, as it should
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
    // The report counts reads, as for a default pool: the header's among
    // them, and every read used under the oligo it gave.
    const RecoverReport& report = noisy.report;
    EXPECT_GT(report.headerReads, made.summary.headerOligos);
    std::uint64_t underOligos = 0;
    for (const OligoState& state : report.oligos) underOligos += state.reads;
    EXPECT_EQ(underOligos + report.headerReads, report.readsUsed);
    EXPECT_GT(report.readsUsed, report.readsRead / 2);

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
