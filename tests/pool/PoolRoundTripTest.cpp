// Files through a pool, a simulated sequencing run and back.

#include <gtest/gtest.h>

#include "PoolTestSupport.h"

namespace quenlix::pooltest {
namespace {

using pool::RecoverOutcome;

constexpr std::size_t kOneOligo = 33;  // payload bytes of an oligo of 150 letters

struct SizeCase {
    const char* label;
    std::size_t size;
};

class RoundTripBySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RoundTripBySize, ComesBackExactlyThroughAHardRun) {
    const std::vector<std::uint8_t> bytes = RandomBytes(GetParam().size, 7);
    const MadePool made = MakePool(bytes);
    const std::string reads = SimulateText(SequencesOf(made.text), HardRun(11));
    const pool::RecoverResult result = RecoverFrom(ReadsOf(reads));
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.bytes, bytes);
    EXPECT_EQ(result.header.name, "file.bin");
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripBySize,
                         ::testing::Values(SizeCase{"empty", 0}, SizeCase{"one", 1}, SizeCase{"two", 2},
                                           SizeCase{"three", 3}, SizeCase{"oneOligo", kOneOligo},
                                           SizeCase{"oneOligoAndAByte", kOneOligo + 1},
                                           SizeCase{"oneMebibyte", 1 << 20}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quenlix::pooltest
