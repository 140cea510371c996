// The one thread rule and the parts run on the worker pool: how a number of
// threads is read, what a job gets when none is asked, and that every part
// runs once, on no more threads than allowed, with a failure passed back.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Workers.h"

namespace quenlix::engine {
namespace {

// Holds the thread rule to its limits, then the pool that runs under it. The first two tests read
// numbers from text and turn an asked number, or none, into the number a job gets; the others hand
// ForEachPart a function that records or throws. With several threads that function may run at the
// same time on each of them, so its records are atomic or kept under a lock; the plain vector
// serves only the run with one thread.
TEST(ThreadRule, ReadsOnlyAWholeNumberFromOneTo256) {
    const struct {
        const char* text;
        std::optional<unsigned> count;
    } cases[] = {
        {"1", 1}, {"8", 8}, {"256", 256}, {"0", std::nullopt}, {"257", std::nullopt}, {"-1", std::nullopt},
        {"+2", std::nullopt}, {" 2", std::nullopt}, {"2 ", std::nullopt}, {"2x", std::nullopt},
        {"", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseThreadCount(c.text), c.count) << '"' << c.text << '"';
    }
}

TEST(ThreadRule, AnAskedNumberStandsAndNoneAskedTakesTheProcessorsUpToWhatPays) {
    EXPECT_EQ(ThreadsFor(3, 1), 3U) << "an asked number beats what the job would take";
    EXPECT_EQ(ThreadsFor(40), 40U);
    // A number too high is brought down to the limit here, whereas ParseThreadCount refuses 257
    // outright.
    EXPECT_EQ(ThreadsFor(1000), kMostThreads);
    EXPECT_EQ(ThreadsFor(0, 1), 1U);
    const unsigned unasked = ThreadsFor(0);
    EXPECT_GE(unasked, 1U);
    EXPECT_LE(unasked, kMostAutomaticThreads);
    EXPECT_EQ(unasked, std::min(Processors(), kMostAutomaticThreads));
    // The second argument is a ceiling on the automatic number: where that is 1, the answer stays
    // 1 and does not rise to 2.
    EXPECT_EQ(ThreadsFor(0, 2), std::min(2U, unasked));
}

TEST(ForEachPart, RunsEveryPartOnceOnNoMoreThreadsThanAllowed) {
    for (const unsigned threads : {1U, 2U, 5U}) {
        for (const std::size_t parts : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(parts) + " parts");
            std::vector<std::atomic<int>> runs(parts);
            std::mutex mutex;
            std::set<std::thread::id> seen;
            ForEachPart(threads, parts, [&](std::size_t part) {
                runs[part].fetch_add(1);
                // Parts on different threads may get here together, and std::set allows no
                // concurrent inserts.
                const std::lock_guard lock(mutex);
                seen.insert(std::this_thread::get_id());
            });
            for (std::size_t part = 0; part < parts; ++part) {
                ASSERT_EQ(runs[part].load(), 1) << "part " << part;
            }
            // Five threads and three parts allow at most three thread ids; no parts allow none, so
            // the function must not be called at all.
            EXPECT_LE(seen.size(), std::min<std::size_t>(threads, parts));
            if (threads == 1 && parts > 0) {
                EXPECT_EQ(*seen.begin(), std::this_thread::get_id()) << "one thread is the calling one";
            }
        }
    }
}

TEST(ForEachPart, AFailurePassesBackAndStopsThePartsNotBegun) {
    std::vector<std::size_t> begun;
    EXPECT_THROW(ForEachPart(1, 10,
                             [&](std::size_t part) {
                                 begun.push_back(part);
                                 if (part == 3) {
                                     throw std::runtime_error("part 3");
                                 }
                             }),
                 std::runtime_error);
    // A part is noted before it can throw, so part 3 is in the list while 4 to 9 must be missing.
    EXPECT_EQ(begun, (std::vector<std::size_t>{0, 1, 2, 3}));

    // On several threads the failure comes back as it was thrown.
    try {
        ForEachPart(4, 1000, [&](std::size_t part) {
            if (part == 500) {
                throw std::invalid_argument("part 500");
            }
        });
        // Reached only when ForEachPart returns normally.
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "part 500");
    }
}

}  // namespace
}  // namespace quenlix::engine
