#pragma once
// The progress meter: the rule by which every long command grows the bar
// along the top of the window. The bar grows by 2.9 pixels whenever the
// command's position reaches Threshold, which starts at 100 and rises by a
// hundredth of the total (rounded down) at each growth, so no run grows the
// bar more than 100 times, and Finish returns it to its rest width of 1.

#include <cstdint>
#include <optional>

namespace quenlix {

// What the meter drives: a bar whose width, in pixels, may be fractional.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual float Width() const = 0;
    virtual void SetWidth(float width) = 0;
};

// A bar that only remembers its width (for the command-line tool and tests).
class PlainBar : public ProgressBar {
public:
    float Width() const override { return width_; }
    void SetWidth(float width) override { width_ = width; }

private:
    float width_ = 1.0F;
};

class ProgressMeter {
public:
    static constexpr float kRestWidth = 1.0F;
    static constexpr double kGrowth = 2.9;  // a double added to the single-precision width

    explicit ProgressMeter(ProgressBar& bar) : bar_(&bar) {}

    void Start(std::int64_t total);
    // One step of a command's loop at a 1-based position; grows at most once.
    void Step(std::int64_t position);
    // The same as Step for first, first + stride, ... up to last, in order,
    // at a cost that follows the number of growths, not of positions.
    void StepRange(std::int64_t first, std::int64_t last, std::int64_t stride);
    void Finish();

    ProgressBar& Bar() { return *bar_; }

private:
    void Grow();

    ProgressBar* bar_;
    double threshold_ = 100.0;
    std::int64_t increment_ = 0;  // the total's hundredth, rounded down
};

}  // namespace quenlix
