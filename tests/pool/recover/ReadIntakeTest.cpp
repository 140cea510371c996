// The reads handed to the storing thread come out in the order they went
// in, every one by Drain; what storing throws reaches the caller, and no
// read after it is stored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "pool/recover/ReadIntake.h"

namespace quenlix::pool::recover {
namespace {

std::string ReadNumber(std::size_t n) { return "r" + std::to_string(n) + std::string(n % 300, 'A'); }

TEST(ReadIntake, ManyBatchesAreStoredInOrderByDrain) {
    std::vector<std::string> stored;
    ReadIntake intake([&](std::string_view read) { stored.emplace_back(read); });
    constexpr std::size_t kReads = 3 * ReadIntake::kBatchReads + 17;  // batches by count and by size
    for (std::size_t n = 0; n < kReads; ++n) intake.Add(ReadNumber(n));
    intake.Drain();
    ASSERT_EQ(stored.size(), kReads);
    for (std::size_t n = 0; n < kReads; ++n) ASSERT_EQ(stored[n], ReadNumber(n));
    intake.Add("after");  // the intake goes on after a Drain
    intake.Drain();
    EXPECT_EQ(stored.back(), "after");
}

TEST(ReadIntake, AFailureOfTheStoreReachesTheCallerAndStopsTheStoring) {
    std::vector<std::string> stored;
    constexpr std::size_t kFailsAt = ReadIntake::kBatchReads + 5;
    bool failed = false;  // once: a store that went on after it would store more
    ReadIntake intake([&](std::string_view read) {
        if (!failed && stored.size() == kFailsAt) {
            failed = true;
            // Time for the batches after it to queue up behind it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            throw std::runtime_error("the store failed");
        }
        stored.emplace_back(read);
    });
    std::string thrown;
    try {
        for (std::size_t n = 0; n < 10 * ReadIntake::kBatchReads; ++n) intake.Add(ReadNumber(n));
        intake.Drain();
    } catch (const std::runtime_error& error) {
        thrown = error.what();
    }
    EXPECT_EQ(thrown, "the store failed");
    EXPECT_EQ(stored.size(), kFailsAt);
    EXPECT_THROW(intake.Drain(), std::runtime_error);  // it stays failed
}

// Reads prepared on several threads are committed batch after batch in the
// order they were added, however the threads finish.
TEST(ReadIntake, PreparedOnManyThreadsCommittedInOrder) {
    for (const unsigned threads : {1u, 3u, 6u}) {
        std::vector<std::string> committed;
        int inCommit = 0, overlapping = 0;
        ReadIntake intake(
            [](std::string_view read, ReadIntake::Prepared& into) {
                // Every other batch takes longer to prepare than the next.
                if (std::stoul(std::string(read.substr(1))) % (2 * ReadIntake::kBatchReads) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
                into.bytes.insert(into.bytes.end(), read.begin(), read.end());
                into.values.push_back(static_cast<std::int32_t>(read.size()));
            },
            [&](const ReadIntake::Prepared& batch) {
                overlapping += inCommit++ > 0;
                std::size_t at = 0;
                for (const std::int32_t size : batch.values) {
                    committed.emplace_back(reinterpret_cast<const char*>(batch.bytes.data()) + at, size);
                    at += static_cast<std::size_t>(size);
                }
                --inCommit;
            },
            threads);
        constexpr std::size_t kReads = 12 * ReadIntake::kBatchReads + 5;
        for (std::size_t n = 0; n < kReads; ++n) intake.Add(ReadNumber(n));
        intake.Drain();
        ASSERT_EQ(committed.size(), kReads) << threads << " threads";
        for (std::size_t n = 0; n < kReads; ++n) ASSERT_EQ(committed[n], ReadNumber(n)) << threads << " threads";
        EXPECT_EQ(overlapping, 0);
    }
}

// A read that cannot be prepared, on any thread, stops the commits at its
// batch: the batches before it are committed, none from it on.
TEST(ReadIntake, APreparationThatFailsStopsTheCommitsAtItsBatch) {
    constexpr std::size_t kFailsAt = 5 * ReadIntake::kBatchReads + 7;
    for (const unsigned threads : {1u, 4u}) {
        std::size_t committed = 0;
        ReadIntake intake(
            [](std::string_view read, ReadIntake::Prepared& into) {
                if (read == "r" + std::to_string(kFailsAt)) {
                    // Time for the threads to prepare batches after it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    throw std::runtime_error("no memory");
                }
                into.values.push_back(0);
            },
            [&](const ReadIntake::Prepared& batch) { committed += batch.values.size(); }, threads);
        std::string thrown;
        try {
            for (std::size_t n = 0; n < 20 * ReadIntake::kBatchReads; ++n) intake.Add("r" + std::to_string(n));
            intake.Drain();
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        EXPECT_EQ(thrown, "no memory") << threads << " threads";
        // Time for a batch prepared after the failure to be committed, were
        // it to be.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The reads are all short: batches are cut by their count.
        EXPECT_EQ(committed, kFailsAt / ReadIntake::kBatchReads * ReadIntake::kBatchReads) << threads << " threads";
    }
}

}  // namespace
}  // namespace quenlix::pool::recover
