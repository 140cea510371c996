// The placing by address (the reads put under their addresses in parts of
// the entries) and the codeword stage (the stripes) run on several threads:
// what they give, the oligos named missing (in the same order) and the
// report are those of one thread, and the counts agree with the oligos'
// states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../PoolTestSupport.h"

namespace quenlix::pool {
namespace {

RecoverResult RecoverOn(const std::vector<std::string>& reads, unsigned threads) {
    RecoveryLimits limits;
    limits.threads = threads;
    Recovery recovery("", "", limits);
    for (const std::string& read : reads) recovery.AddRead(read);
    return recovery.Finish();
}

// Every oligo is counted once, under the state it ended in.
void ExpectCountsMatchStates(const RecoverReport& report) {
    std::uint64_t read = 0, rebuilt = 0, missing = 0;
    for (const OligoState& oligo : report.oligos) {
        read += oligo.state == kOligoRead;
        rebuilt += oligo.state == kOligoRebuilt;
        missing += oligo.state == kOligoMissing;
    }
    EXPECT_EQ(report.oligosRead, read);
    EXPECT_EQ(report.oligosRebuilt, rebuilt);
    EXPECT_EQ(report.oligosMissing, missing);
}

TEST(RecoveryThreads, ManyThreadsPlaceRebuildAndRefuseAsOneThreadDoes) {
    // Seven stripes at the defaults, so that every thread count here splits them.
    const std::vector<std::uint8_t> bytes = pooltest::RandomBytes(620000, 8);
    const std::vector<std::string> oligos = pooltest::SequencesOf(pooltest::MakePool(bytes).text);
    struct Case {
        const char* label;
        double coverage, dropout;
        bool recovered;
    };
    const Case cases[] = {
        {"rows and columns rebuild what was lost", 7, 0.04, true},
        {"too much lost in every stripe", 2, 0.25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pool::SimulateOptions options = pooltest::HardRun(3);
        options.coverage = c.coverage;
        options.dropout = c.dropout;
        // Most reads hold their check, so that a refusal is the codewords'
        // alone (no clustering after it).
        options.substitution = 0.002;
        options.insertion = options.deletion = 0.0005;
        const std::vector<std::string> reads = pooltest::ReadsOf(pooltest::SimulateText(oligos, options));
        const RecoverResult alone = RecoverOn(reads, 1);
        ASSERT_EQ(alone.outcome == RecoverOutcome::Recovered, c.recovered) << alone.message;
        if (c.recovered) {
            EXPECT_TRUE(alone.file.Bytes() == bytes);
            EXPECT_GT(alone.report.oligosRebuilt, 0u);
        } else {
            // Missing oligos in most stripes: an order by which stripe
            // finished first would show.
            ASSERT_GT(alone.missing.size(), 100u);
        }
        ExpectCountsMatchStates(alone.report);
        for (const unsigned threads : {3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const RecoverResult shared = RecoverOn(reads, threads);
            EXPECT_EQ(shared.outcome, alone.outcome);
            EXPECT_EQ(shared.message, alone.message);
            EXPECT_TRUE(shared.missing == alone.missing);
            EXPECT_EQ(shared.report.oligosRead, alone.report.oligosRead);
            EXPECT_EQ(shared.report.oligosRebuilt, alone.report.oligosRebuilt);
            EXPECT_EQ(shared.report.oligosMissing, alone.report.oligosMissing);
            bool sameStates = shared.report.oligos.size() == alone.report.oligos.size();
            for (std::size_t i = 0; sameStates && i < alone.report.oligos.size(); ++i) {
                sameStates = shared.report.oligos[i].state == alone.report.oligos[i].state;
            }
            EXPECT_TRUE(sameStates);
            EXPECT_EQ(ReportTsv(shared), ReportTsv(alone));  // every oligo's reads too
            if (c.recovered) {
                EXPECT_TRUE(shared.file.Bytes() == bytes);
            }
            ExpectCountsMatchStates(shared.report);
        }
    }
}

}  // namespace
}  // namespace quenlix::pool
