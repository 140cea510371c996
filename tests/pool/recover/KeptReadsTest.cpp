// Reads kept for the clustering while they are filed by address: where
// the budget holds the reads but not the reads and their entries together,
// the reads move to the temporary file as they are filed and come back
// from it for the clustering, which then gives what it gives in memory. A
// file that cannot take them leaves them in memory; one that cannot give
// them back stops the recovery with its reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../PoolTestSupport.h"
#include "ReadModel.h"
#include "platform/SystemCalls.h"

namespace quenlix::pooltest {
namespace {

using pool::RecoverOutcome;

TEST(KeptReads, MovedToTheFileWhileFiledTheyClusterAsInMemory) {
    const std::vector<std::uint8_t> bytes = RandomBytes(6000, 5);
    // Errors enough that few reads hold their check: the placing by address
    // keeps the reads, fails, and the clustering reads them again.
    ReadModel model(ErrorProfile(0.025, 10), 41);
    const std::vector<std::string> reads = model.ReadsOf(SequencesOf(MakePool(bytes).text));
    std::size_t stored = 0;
    for (const std::string& read : reads) stored += (2 * read.size() + 7) / 8;
    const pool::RecoverResult inMemory = RecoverFrom(reads);
    ASSERT_EQ(inMemory.outcome, RecoverOutcome::Recovered) << inMemory.message;
    ASSERT_EQ(inMemory.file.Bytes(), bytes);
    // A budget past the reads themselves, short of them and their entries.
    const std::size_t budget = stored + stored / 4;
    struct Case {
        const char* label;
        bool armed;  // else the calls are only counted
        fault::Plan plan;
        bool stops;  // with the file's reason
    };
    const Case cases[] = {
        {"the file holds them", false, {}, false},
        {"the file cannot be written: kept in memory", true, {sys::Call::Pwrite, 1, ENOSPC}, false},
        {"the file cannot be read back", true, {sys::Call::Pread, 1, EIO}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.armed) {
            fault::Arm(c.plan);
        } else {
            fault::Count();
        }
        std::string failure;
        pool::RecoverResult result;
        bool spilled = true;
        try {
            result = RecoverWithin(reads, budget, spilled);
        } catch (const pool::SpillError& error) {
            failure = error.what();
        }
        const bool delivered = fault::Delivered();
        const int writes = fault::CallsMade(sys::Call::Pwrite), readsBack = fault::CallsMade(sys::Call::Pread);
        fault::Disarm();
        EXPECT_FALSE(spilled);  // the reads fit the budget alone
        if (c.armed) {
            EXPECT_TRUE(delivered);
        } else {
            EXPECT_GT(writes, 0);     // moved to the file
            EXPECT_GT(readsBack, 0);  // and read back from it
        }
        if (c.stops) {
            EXPECT_NE(failure.find("temporary file in "), std::string::npos) << failure;
            continue;
        }
        EXPECT_EQ(failure, "");
        ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes);
        EXPECT_EQ(pool::ReportTsv(result), pool::ReportTsv(inMemory));
    }
}

}  // namespace
}  // namespace quenlix::pooltest
