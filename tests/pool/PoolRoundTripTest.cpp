// Files through a pool, a simulated sequencing run and back, and the
// refusals when the reads do not make the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "PoolTestSupport.h"
#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"

namespace quenlix::pooltest {
namespace {

using pool::RecoverOutcome;

// Sends files through the whole chain: MakePool writes the pool's text, SequencesOf takes the
// oligos out, SimulateText turns them into reads, ReadsOf splits those, and RecoverFrom or
// RecoverWithin tries to rebuild the file. Recovery gets the reads and sometimes the primers, so
// it has to learn name, size and shape from the reads. The tests look at the outcome first: a
// recovered file must match byte for byte, and the refusals that check its bytes expect none. The
// last group stops at the simulator and checks the reads themselves.
constexpr std::size_t kOneOligo = 33;  // payload bytes of an oligo of 150 letters

struct SizeCase {
    const char* label;
    std::size_t size;
};

// Has no state of its own; it exists so that the test below runs once for each SizeCase.
class RoundTripBySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RoundTripBySize, ComesBackExactlyThroughAHardRun) {
    const std::vector<std::uint8_t> bytes = RandomBytes(GetParam().size, 7);
    const MadePool made = MakePool(bytes);
    const std::string reads = SimulateText(SequencesOf(made.text), HardRun(11));
    // Neither the options nor the original bytes are handed over, so the name and the byte count
    // checked below must have travelled in the pool's own header.
    const pool::RecoverResult result = RecoverFrom(ReadsOf(reads));
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.header.name, "file.bin");
    EXPECT_EQ(result.header.fileBytes, bytes.size());
}

// The sizes sit around the edges of a payload: nothing at all, a few bytes, exactly 33, and 34,
// which needs a second data oligo. One mebibyte gives 31776 data oligos. The labels become part of
// the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripBySize,
                         ::testing::Values(SizeCase{"empty", 0}, SizeCase{"one", 1}, SizeCase{"two", 2},
                                           SizeCase{"three", 3}, SizeCase{"oneOligo", kOneOligo},
                                           SizeCase{"oneOligoAndAByte", kOneOligo + 1},
                                           SizeCase{"oneMebibyte", 1 << 20}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RoundTrip, PrimersAreTakenOffInEitherOrientation) {
    const std::vector<std::uint8_t> bytes = RandomBytes(5000, 8);
    pool::PoolOptions options;
    options.forwardPrimer = "ACACGACGCTCTTCCGATCT";
    options.reversePrimer = "AGACGTGTGCTCTTCCGATCT";
    const MadePool made = MakePool(bytes, options);
    const std::vector<std::string> oligos = SequencesOf(made.text);
    ASSERT_TRUE(oligos.front().starts_with(options.forwardPrimer));
    ASSERT_TRUE(oligos.front().ends_with("AGATCGGAAGAGCACACGTCT"));  // reverse complement of REV
    const std::string reads = SimulateText(oligos, HardRun(12));
    // Recovery takes the reverse primer as it was ordered, not the complement that stands at the
    // end of the oligo.
    const pool::RecoverResult result = RecoverFrom(ReadsOf(reads), options.forwardPrimer, options.reversePrimer);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
}

// Reads whose primers were cut off before recover, which is then given
// none: the bodies alone come back, though the writer screened each oligo
// in its primers.
TEST(RoundTrip, BodiesWithThePrimersCutOffComeBackWithoutThem) {
    const std::vector<std::uint8_t> bytes = RandomBytes(50000, 8);
    pool::PoolOptions options;
    options.forwardPrimer = "ACACGACGCTCTTCCGATCT";
    options.reversePrimer = "AGACGTGTGCTCTTCCGATCT";
    std::vector<std::string> bodies = SequencesOf(MakePool(bytes, options).text);
    for (std::string& oligo : bodies) {
        // The sizes are unsigned, so an oligo shorter than its two primers would wrap the
        // subtraction below to a huge number. Here 191 letters less 20 and 21 leave the body of
        // 150.
        ASSERT_GT(oligo.size(), options.forwardPrimer.size() + options.reversePrimer.size());
        oligo = oligo.substr(options.forwardPrimer.size(), oligo.size() - options.forwardPrimer.size() - options.reversePrimer.size());
    }
    const pool::RecoverResult result = RecoverFrom(ReadsOf(SimulateText(bodies, HardRun(12))));
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
}

TEST(RoundTrip, EveryRedundancyAndLengthComesBackFromCleanReads) {
    struct Case {
        int length, redundancy;
    };
    // Among these lengths 151 is the one whose letters do not fill whole bytes: 302 bits end
    // inside the 38th byte. A redundancy of 0 leaves nothing to rebuild from, so there each data
    // oligo has to be read.
    for (const Case c : {Case{60, 10}, Case{100, 0}, Case{151, 25}, Case{200, 100}}) {
        SCOPED_TRACE(std::to_string(c.length) + " letters, " + std::to_string(c.redundancy) + " %");
        const std::vector<std::uint8_t> bytes = RandomBytes(20000, 9);
        pool::PoolOptions options;
        options.length = c.length;
        options.redundancyPercent = c.redundancy;
        const MadePool made = MakePool(bytes, options);
        pool::SimulateOptions run;  // no oligo left unread, even without redundancy
        // With a mean of 30 reads spread as a Poisson count, an oligo stays unread with a chance
        // of e^-30, less than one in a trillion.
        run.coverage = 30;
        run.reverse = 0.5;
        const pool::RecoverResult result = RecoverFrom(ReadsOf(SimulateText(SequencesOf(made.text), run)));
        ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes);
    }
}

TEST(Refusal, HeavyLossNamesTheMissingOligosAndGivesNoBytes) {
    const std::vector<std::uint8_t> bytes = RandomBytes(100000, 10);
    const MadePool made = MakePool(bytes);
    pool::SimulateOptions run = HardRun(13);
    // Almost a third of the oligos give no reads at all, far more than the default redundancy can
    // replace.
    run.dropout = 0.30;
    const pool::RecoverResult result = RecoverFrom(ReadsOf(SimulateText(SequencesOf(made.text), run)));
    EXPECT_EQ(result.outcome, RecoverOutcome::NotEnough);
    EXPECT_TRUE(result.file.Bytes().empty());
    ASSERT_FALSE(result.missing.empty());
    EXPECT_TRUE(result.missing.front().starts_with("file.bin_")) << result.missing.front();
    // Those named are the ones no read gave and no codeword rebuilt.
    for (std::size_t i = 0; i < result.report.oligos.size(); ++i) {
        const std::string name = result.report.NameOf(i);
        const bool named = std::find(result.missing.begin(), result.missing.end(), name) != result.missing.end();
        // The check goes from names to states: an oligo named as missing must be in state 'm',
        // while an unnamed one may be in any state.
        if (named) {
            EXPECT_EQ(result.report.oligos[i].state, 'm') << name;
        }
    }
}

TEST(Refusal, ReadsWhoseCheckFailsAreNeverUsed) {
    // Every read of every oligo has the same wrong last letter: the vote
    // agrees, but the check does not hold, so nothing is taken.
    const MadePool made = MakePool(RandomBytes(3000, 11));
    std::vector<std::string> reads;
    for (std::string oligo : SequencesOf(made.text)) {
        // The last letter lies in the check field at the end of the oligo. A becomes C and any
        // other letter becomes A, so the letter differs from the original in each oligo, header
        // oligos included.
        oligo.back() = oligo.back() == 'A' ? 'C' : 'A';
        for (int copy = 0; copy < 5; ++copy) reads.push_back(oligo);
    }
    const pool::RecoverResult result = RecoverFrom(reads);
    // The exact refusal is left open; what matters is that nothing is recovered, no bytes are
    // handed out and no oligo counts as read.
    EXPECT_NE(result.outcome, RecoverOutcome::Recovered);
    EXPECT_TRUE(result.file.Bytes().empty());
    EXPECT_EQ(result.report.oligosRead, 0u);
}

TEST(Refusal, ReadsOfTwoPoolsAreNotMixed) {
    const MadePool first = MakePool(RandomBytes(5000, 12), {}, "a.bin");
    const MadePool second = MakePool(RandomBytes(5000, 13), {}, "b.bin");
    pool::SimulateOptions run;
    run.coverage = 5;
    std::vector<std::string> reads = ReadsOf(SimulateText(SequencesOf(first.text), run));
    const std::vector<std::string> more = ReadsOf(SimulateText(SequencesOf(second.text), run));
    reads.insert(reads.end(), more.begin(), more.end());
    // Both pools are read well enough to come back alone, and the reads have no letter errors. The
    // refusal must therefore come from the mixture and not from poor reads.
    const pool::RecoverResult result = RecoverFrom(reads);
    EXPECT_EQ(result.outcome, RecoverOutcome::TwoPools) << result.message;
    EXPECT_TRUE(result.file.Bytes().empty());
}

// Reads past the memory budget go to the temporary file and are taken in
// address ranges: the outcome, the bytes, the report and the names of the
// missing oligos are those of the same reads held in memory.
TEST(Budget, ReadsPastTheBudgetGiveWhatTheyGiveInMemory) {
    // The budget shrinks from 64 KiB to a single byte. With one byte even the empty file has to
    // spill, because its header oligos still give reads.
    struct Case {
        const char* label;
        std::size_t size, budget;
        double dropout;
        RecoverOutcome outcome;
    };
    for (const Case c : {Case{"a few ranges", 20000, 64 << 10, 0.05, RecoverOutcome::Recovered},
                         Case{"many ranges", 60000, 16 << 10, 0.05, RecoverOutcome::Recovered},
                         Case{"a read at a time", 3000, 1, 0.05, RecoverOutcome::Recovered},
                         Case{"an empty file", 0, 1, 0, RecoverOutcome::Recovered},
                         Case{"too many lost", 60000, 16 << 10, 0.3, RecoverOutcome::NotEnough}}) {
        SCOPED_TRACE(c.label);
        const std::vector<std::uint8_t> bytes = RandomBytes(c.size, 31);
        pool::SimulateOptions run = HardRun(32);
        run.dropout = c.dropout;
        const std::vector<std::string> reads = ReadsOf(SimulateText(SequencesOf(MakePool(bytes).text), run));
        // The same reads without a budget serve as the standard for the comparisons below.
        const pool::RecoverResult inMemory = RecoverFrom(reads);
        bool spilled = false;
        const pool::RecoverResult result = RecoverWithin(reads, c.budget, spilled);
        // Without this a budget that was too generous would compare the in-memory path with
        // itself.
        EXPECT_TRUE(spilled);
        ASSERT_EQ(inMemory.outcome, c.outcome) << inMemory.message;
        ASSERT_EQ(result.outcome, c.outcome) << result.message;
        EXPECT_EQ(result.file.Bytes(), c.outcome == RecoverOutcome::Recovered ? bytes : std::vector<std::uint8_t>{});
        // Comparing the report as text covers all it prints about the oligos at once, so taking
        // the reads in ranges may not change a figure or a state.
        EXPECT_EQ(pool::ReportTsv(result), pool::ReportTsv(inMemory));
        EXPECT_EQ(result.missing, inMemory.missing);
        EXPECT_EQ(result.report.readsRead, reads.size());
    }
}

// A temporary file that cannot be made, written or read back stops the
// recovery with its reason; a short write is only written on.
TEST(Budget, ATemporaryFileThatFailsStopsWithItsReason) {
    const std::vector<std::uint8_t> bytes = RandomBytes(20000, 33);
    const std::vector<std::string> reads = ReadsOf(SimulateText(SequencesOf(MakePool(bytes).text), HardRun(34)));
    // The nth call of the given kind fails with the given errno. An error of 0 stands for a short
    // write instead, after which recovery has to go on and succeed.
    struct Case {
        sys::Call call;
        int nth, error;
    };
    for (const Case c : {Case{sys::Call::Open, 1, EACCES}, Case{sys::Call::Pwrite, 1, ENOSPC}, Case{sys::Call::Pwrite, 40, EDQUOT},
                         Case{sys::Call::Pread, 1, EIO}, Case{sys::Call::Pread, 30, EIO}, Case{sys::Call::Pwrite, 3, 0}}) {
        SCOPED_TRACE(std::string(fault::NameOf(c.call)) + " " + std::to_string(c.nth) + " " + std::to_string(c.error));
        // Armed after the reads are made, so that calls from building the pool do not use up the
        // count.
        fault::Arm({c.call, c.nth, c.error});
        std::string failure;
        pool::RecoverResult result;
        try {
            bool spilled = false;
            result = RecoverWithin(reads, 32 << 10, spilled);
        } catch (const pool::SpillError& error) {
            failure = error.what();
        }
        // Asked while the fault is still armed, and disarmed before the first assertion: a failed
        // ASSERT leaves the test at once, and the armed fault would then hit whatever runs next.
        const bool delivered = fault::Delivered();
        fault::Disarm();
        // If recovery made fewer calls than nth, the fault would not strike, and the short-write
        // case would pass without testing anything.
        ASSERT_TRUE(delivered);
        if (c.error == 0) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
            EXPECT_EQ(result.file.Bytes(), bytes);
        } else {
            EXPECT_NE(failure.find("temporary file in "), std::string::npos) << failure;
            EXPECT_NE(failure.find(files::ReasonOf(c.error)), std::string::npos) << failure;
        }
    }
}

// No reads at all and a read that is plain repetition end in the same way: an outcome to be shown
// to the user, not an exception.
TEST(Refusal, ReadsWithoutAHeaderAreNoPool) {
    const pool::RecoverResult none = RecoverFrom({});
    EXPECT_EQ(none.outcome, RecoverOutcome::NoPool);
    const pool::RecoverResult noise = RecoverFrom({"ACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCA"});
    EXPECT_EQ(noise.outcome, RecoverOutcome::NoPool);
}

// The second half matters as much as the first, since a simulator that ignored its seed would
// still repeat itself.
TEST(Simulate, TheSameSeedGivesTheSameBytesAndAnotherSeedOthers) {
    const std::vector<std::string> oligos = SequencesOf(MakePool(RandomBytes(2000, 14)).text);
    const std::string once = SimulateText(oligos, HardRun(21));
    EXPECT_EQ(SimulateText(oligos, HardRun(21)), once);
    EXPECT_NE(SimulateText(oligos, HardRun(22)), once);
}

TEST(Simulate, RatesShowInTheReads) {
    const std::vector<std::string> oligos = SequencesOf(MakePool(RandomBytes(30000, 15)).text);
    pool::SimulateOptions run;
    run.seed = 3;
    run.coverage = 4;
    run.dropout = 0.2;
    const std::vector<std::string> reads = ReadsOf(SimulateText(oligos, run));
    // Without letter errors every read is one of the oligos; about 80 % of
    // them are read, 4 times on average.
    const std::set<std::string> pool(oligos.begin(), oligos.end());
    std::set<std::string> seen;
    for (const std::string& read : reads) {
        ASSERT_TRUE(pool.count(read));
        seen.insert(read);
    }
    const double kept = static_cast<double>(seen.size()) / static_cast<double>(oligos.size());
    // An oligo that is kept gets a Poisson number of reads with mean 4, so it still has none with
    // a chance of e^-4, about 1.8 %. The expected share is 0.8 * 0.982 = 0.785.
    EXPECT_NEAR(kept, 0.8 * (1 - std::exp(-4.0)), 0.04);
    // Dropped oligos count in the divisor, so the mean over all oligos is 0.8 * 4 = 3.2 reads.
    EXPECT_NEAR(static_cast<double>(reads.size()) / static_cast<double>(oligos.size()), 0.8 * 4, 0.25);
}

TEST(Simulate, TheNumberOfThreadsDoesNotChangeTheBytes) {
    // Enough reads for many rounds of chunks on every thread count below.
    const std::vector<std::string> oligos = SequencesOf(MakePool(RandomBytes(3000, 16)).text);
    pool::SimulateOptions run = HardRun(23);
    run.coverage = 500;
    run.fastq = true;
    run.threads = 1;
    const std::string alone = SimulateText(oligos, run);
    // 3000 bytes make 91 data oligos, and at 500 reads apiece these alone give some 45500 before
    // losses. With too few reads the work might not be split enough to show a dependence on the
    // threads.
    ASSERT_GT(ReadsOf(alone).size(), 40000U);
    for (unsigned threads : {2U, 3U, 8U}) {
        run.threads = threads;
        // The whole text is compared, so neither the random draws nor the order in which reads are
        // written may depend on how the work was shared out.
        EXPECT_EQ(SimulateText(oligos, run), alone) << threads << " threads";
    }
}

// Rates of 0 and 1 act on every letter or on none, so each read shows
// exactly what its rate did.
TEST(Simulate, RatesOfNoneAndAllActOnEveryLetter) {
    // The lengths 18, 10 and 16 all differ, so the length of a replaced or lengthened read already
    // tells which oligo it came from. The N checks that a letter outside the four is handled as
    // well.
    const std::vector<std::string> oligos = {"GATTACAGATTACACCGG", "ACGTNACGTT", "CCCCGGGGAAAATTTT"};
    struct Case {
        const char* label;
        double substitution, insertion, deletion, reverse;
        // Tells whether the read is what the rates of this case must make of the oligo.
        std::function<bool(const std::string& oligo, const std::string& read)> fits;
    };
    const std::vector<Case> cases = {
        {"no change", 0, 0, 0, 0, [](const std::string& o, const std::string& r) { return r == o; }},
        {"every letter deleted", 0, 0, 1, 0, [](const std::string&, const std::string& r) { return r.empty(); }},
        {"every letter replaced", 1, 0, 0, 0,
         [](const std::string& o, const std::string& r) {
             if (r.size() != o.size()) return false;
             for (std::size_t i = 0; i < o.size(); ++i) {
                 // A replacement must be a real letter and not the one it replaces. For an N, any
                 // of the four will do.
                 if (r[i] == o[i] || std::string("GATC").find(r[i]) == std::string::npos) return false;
             }
             return true;
         }},
        {"a letter before every letter", 0, 1, 0, 0,
         [](const std::string& o, const std::string& r) {
             if (r.size() != 2 * o.size()) return false;
             for (std::size_t i = 0; i < o.size(); ++i) {
                 // Inserted letters stand at even places and the oligo's own at odd ones: "AC"
                 // becomes xAyC, with x and y each one of the four letters.
                 if (r[2 * i + 1] != o[i] || std::string("GATC").find(r[2 * i]) == std::string::npos) return false;
             }
             return true;
         }},
        {"every read the other strand", 0, 0, 0, 1,
         [](const std::string& o, const std::string& r) { return r == ReverseComplementText(o); }},
    };
    for (const Case& c : cases) {
        pool::SimulateOptions run;
        run.seed = 5;
        run.coverage = 20;
        run.substitution = c.substitution;
        run.insertion = c.insertion;
        run.deletion = c.deletion;
        run.reverse = c.reverse;
        run.fastq = true;
        const std::string text = SimulateText(oligos, run);
        const std::vector<std::string> reads = ReadsOf(text);
        // Three oligos at a mean of 20 reads give about 60. The bound holds for the case that
        // deletes all letters too, so an empty read must still be written and counted.
        ASSERT_GT(reads.size(), 30U) << c.label;
        std::set<std::size_t> sources;
        for (const std::string& read : reads) {
            // Starts at a value that is no index, so a read that fits none of the oligos is caught
            // below.
            std::size_t source = oligos.size();
            for (std::size_t i = 0; i < oligos.size(); ++i) {
                if (c.fits(oligos[i], read)) source = i;
            }
            // An empty read fits every oligo; every other read fits the one it came from.
            EXPECT_LT(source, oligos.size()) << c.label << ": " << read;
            sources.insert(source);
        }
        // Empty reads fit all three oligos and are put down to the last, so the sources can be
        // told apart only where letters remain.
        if (c.deletion == 0) {
            EXPECT_EQ(sources.size(), oligos.size()) << c.label;
        }
    }
}

TEST(Simulate, OligoSetGivesBackEveryOligoAcrossItsBlocks) {
    // Empty oligos, every length modulo four, letters outside G, A, T, C
    // (kept as they are), and oligos longer than a block of storage.
    const std::vector<std::string> oligos = {"", "ACGT", "GATTACA", std::string(70 << 20, 'G') + "TCA", "",
                                             "TTGCA", "acgtNRY", std::string(3000, 'C') + "AG", "A", "AT",
                                             std::string(17 << 20, 'N') + "A", "CCGGA"};
    pool::OligoSet set;
    // The second round adds the same oligos behind those already stored, so they start at other
    // places in the storage, and the first round must survive the growth.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& oligo : oligos) set.Add(oligo);
    }
    ASSERT_EQ(set.size(), 2 * oligos.size());
    std::string scratch;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // The result is compared before the next call reuses the scratch string. With EXPECT_TRUE
        // a failure prints the index; EXPECT_EQ would print both strings, one of them over 73
        // million letters long.
        EXPECT_TRUE(set.Letters(i, scratch) == oligos[i % oligos.size()]) << i;
    }
}

}  // namespace
}  // namespace quenlix::pooltest
