#pragma once
// Work spread over the threads the recovery is given, by the project's one
// rule for threads (engine::ThreadsFor).

#include <cstddef>
#include <functional>

#include "engine/Workers.h"

namespace quenlix::pool::recover {

class Cores {
public:
    // `requested` 0: the rule's number.
    explicit Cores(unsigned requested) : threads_(engine::ThreadsFor(requested)) {}
    // Runs work(i) for every i in [0, count), each thread taking the next i
    // as it is free.
    void ForEach(std::size_t count, const std::function<void(std::size_t)>& work) const {
        engine::ForEachPart(threads_, count, work);
    }
    unsigned Threads() const { return threads_; }

private:
    unsigned threads_;
};

}  // namespace quenlix::pool::recover
