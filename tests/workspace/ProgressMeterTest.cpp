/*
 * Checks how often, where and how far a ProgressMeter widens the bar it is given. A run is Start
 * with the total, then Step for rising positions or StepRange for stretches of them, then Finish,
 * which sets the width back to 1. The expected numbers fit a growth of 2.9 at a time, beginning no
 * earlier than position 100. Tests use bars that record what the meter does to them.
 */
#include "workspace/ProgressMeter.h"

#include <cmath>
#include <random>

#include "support/TestSupport.h"

namespace quenlix::testing {
namespace {

struct MeterCase {
    std::int64_t total;
    std::int64_t stride;  // positions 1, 1 + stride, ... up to total
    int growths;
    double widthBeforeFinish;  // rounded to one decimal
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MeterCase.
void PrintTo(const MeterCase& c, std::ostream* out) {
    *out << "total " << c.total << " in steps of " << c.stride;
}

class ProgressMeterExamples : public ::testing::TestWithParam<MeterCase> {};

TEST_P(ProgressMeterExamples, GrowAsOftenAndAsFarAsTheRuleSays) {
    const MeterCase& c = GetParam();
    CountingBar bar;
    ProgressMeter meter(bar);
    meter.Start(c.total);
    // With a total of 0 the loop does not run, and the bar must still come out at width 1.
    for (std::int64_t position = 1; position <= c.total; position += c.stride) {
        meter.Step(position);
    }
    EXPECT_EQ(bar.growths, c.growths);
    EXPECT_NEAR(bar.Width(), c.widthBeforeFinish, 0.05);
    meter.Finish();
    EXPECT_EQ(bar.Width(), 1.0F);
}

// A step grows the bar at most once. For 150 in steps of 3, the positions 100, 103, ..., 148 give
// 17 growths, and 1 + 17 * 2.9 is 50.3.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, ProgressMeterExamples,
                         ::testing::Values(MeterCase{0, 1, 0, 1.0}, MeterCase{99, 1, 0, 1.0},
                                           MeterCase{100, 4, 0, 1.0},  // positions 1, 5, ..., 97
                                           MeterCase{100, 3, 1, 3.9}, MeterCase{150, 3, 17, 50.3},
                                           MeterCase{1000, 1, 91, 264.9}, MeterCase{1000, 3, 91, 264.9},
                                           MeterCase{1000000, 3, 100, 291.0}));

// For 1000 the threshold rises by 10 from 100 on, and a growth falls on the first visited position
// that reaches it: 110 is passed at 112, 120 at 121, 130 at 130.
TEST(ProgressMeter, GrowthsOf1000InStepsOf3FallWhereTheThresholdRises) {
    std::vector<std::int64_t> growthPositions;
    struct RecordingBar : ProgressBar {
        // A local class cannot use the function's local variables, so it reaches the vector
        // through a pointer.
        std::vector<std::int64_t>* positions = nullptr;
        std::int64_t current = 0;
        float width = 1.0F;
        float Width() const override { return width; }
        void SetWidth(float w) override {
            // Setting the width back to 1 is not a growth and must not be recorded.
            if (w > width) {
                positions->push_back(current);
            }
            width = w;
        }
    } bar;
    bar.positions = &growthPositions;
    ProgressMeter meter(bar);
    meter.Start(1000);
    for (std::int64_t position = 1; position <= 1000; position += 3) {
        bar.current = position;
        meter.Step(position);
    }
    // Must stop the test here, since begin() + 7 is invalid on a shorter vector.
    ASSERT_GE(growthPositions.size(), 7U);
    EXPECT_EQ(std::vector<std::int64_t>(growthPositions.begin(), growthPositions.begin() + 7),
              (std::vector<std::int64_t>{100, 112, 121, 130, 142, 151, 160}));
    EXPECT_EQ(growthPositions.back(), 1000);
}

// The block loops step through a range at a time; that must grow the bar
// exactly as stepping through every position does, however the range is cut.
TEST(ProgressMeter, SteppingThroughRangesEqualsSteppingThroughEveryPosition) {
    std::mt19937 generator(11);
    for (int round = 0; round < 300; ++round) {
        const std::int64_t total = generator() % 30000;
        const std::int64_t stride = 1 + generator() % 4;
        CountingBar each;
        CountingBar ranged;
        ProgressMeter meterEach(each);
        ProgressMeter meterRanged(ranged);
        meterEach.Start(total);
        meterRanged.Start(total);
        for (std::int64_t position = 1; position <= total; position += stride) {
            meterEach.Step(position);
        }
        std::int64_t position = 1;
        while (position <= total) {
            const std::int64_t steps = 1 + generator() % 700;
            const std::int64_t last = std::min(total, position + (steps - 1) * stride);
            // Rounds down to a position that single steps would visit. From 1 with stride 3 and
            // total 12, a long range is cut to 12 and then to 10; the next start, 13, ends the
            // loop.
            const std::int64_t lastOnGrid = position + (last - position) / stride * stride;
            meterRanged.StepRange(position, lastOnGrid, stride);
            position = lastOnGrid + stride;
        }
        ASSERT_EQ(ranged.growths, each.growths) << "total " << total << " stride " << stride;
        ASSERT_EQ(ranged.Width(), each.Width());
        ASSERT_LE(each.growths, 100);
    }
}

}  // namespace
}  // namespace quenlix::testing
