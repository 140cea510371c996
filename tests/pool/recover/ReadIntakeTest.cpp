// The reads handed to the storing thread come out in the order they went
// in, every one by Drain; what storing throws reaches the caller, and no
// read after it is stored.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace quenlix::pool::recover
