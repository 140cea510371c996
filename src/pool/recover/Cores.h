#pragma once
// Work spread over the machine's cores.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace quenlix::pool::recover {

// Runs work(i) for every i in [0, count) on all cores, each core taking the
// next i as it is free.
template <typename Work>
void ForEachOnAllCores(std::size_t count, Work work) {
    const std::size_t threads = std::min<std::size_t>(count, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16));
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(run);
    run();
    for (std::thread& worker : workers) worker.join();
}

}  // namespace quenlix::pool::recover
