/*
 * Turns a command's position into growths of a bar, at most one per position. Start resets the
 * threshold and increment that Step and StepRange work with, so it comes first in each run; Grow
 * raises the threshold and widens the bar together, while Finish resets only the width.
 */
#include "workspace/ProgressMeter.h"

#include <cmath>

namespace quenlix {

void ProgressMeter::Start(std::int64_t total) {
    threshold_ = 100.0;
    increment_ = static_cast<std::int64_t>(std::floor(static_cast<double>(total) / 100.0));
}

void ProgressMeter::Step(std::int64_t position) {
    if (static_cast<double>(position) < threshold_) {
        return;
    }
    Grow();
}

void ProgressMeter::StepRange(std::int64_t first, std::int64_t last, std::int64_t stride) {
    std::int64_t position = first;
    while (position <= last) {
        if (static_cast<double>(position) >= threshold_) {
            Grow();
            position += stride;
            continue;
        }
        // Skip the steps below the threshold: the first position of the
        // progression that reaches it.
        const double stepsShort = std::ceil((threshold_ - static_cast<double>(position)) / static_cast<double>(stride));
        const double next = static_cast<double>(position) + stepsShort * static_cast<double>(stride);
        if (next > static_cast<double>(last)) {
            return;
        }
        position = static_cast<std::int64_t>(next);
    }
}

void ProgressMeter::Grow() {
    threshold_ += static_cast<double>(increment_);
    bar_->SetWidth(static_cast<float>(static_cast<double>(bar_->Width()) + kGrowth));
}

void ProgressMeter::Finish() {
    bar_->SetWidth(kRestWidth);
}

}  // namespace quenlix
