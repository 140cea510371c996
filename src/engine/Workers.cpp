/*
 * Runs numbered parts of a task on a fixed set of POSIX threads that sleep between launches.
 * Launch publishes a task under the mutex and wakes them; threads and the caller in Wait then draw
 * part numbers from the same counter until none is left. The last part to finish signals the
 * waiter, and the first exception kept is rethrown there. A launch must be waited for before the
 * next, since the task and counters are shared and overwritten. The free functions settle a thread
 * count and spread parts over a temporary pool.
 */
#include "engine/Workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quenlix::engine {

namespace {

constexpr std::size_t kStackBytes = 256 << 10;

}  // namespace

Workers::Workers(unsigned threads) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    // With the room reserved, push_back cannot throw and lose the handle of a running thread.
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        pthread_t thread;
        const int error = pthread_create(&thread, &attributes, &Workers::Start, this);
        if (error != 0) {
            pthread_attr_destroy(&attributes);
            // A constructor that throws gets no destructor call, so the threads already started
            // are joined here.
            Stop();
            throw std::system_error(error, std::generic_category(), "pthread_create");
        }
        threads_.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
}

Workers::~Workers() {
    // Serve returns as soon as it sees stopping_, so parts not yet begun must be finished first; a
    // failure stays unthrown, as a destructor must not throw.
    WaitQuietly();
    Stop();
}

void* Workers::Start(void* self) {
    static_cast<Workers*>(self)->Serve();
    return nullptr;
}

void Workers::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (const pthread_t thread : threads_) {
        pthread_join(thread, nullptr);
    }
    threads_.clear();
}

void Workers::Launch(unsigned parts, std::function<void(unsigned)> task) {
    {
        const std::lock_guard lock(mutex_);
        task_ = std::move(task);
        parts_ = parts;
        next_ = 0;
        unfinished_ = parts;
        // A thread compares this number with the last it saw, so it joins a launch once; waking
        // late, it finds no part left and sleeps again.
        ++generation_;
    }
    wake_.notify_all();
}

void Workers::Wait() {
    std::unique_lock lock(mutex_);
    // The caller takes the parts nobody has started: a thread that the
    // system keeps waiting then holds up no more than its own part.
    RunParts(lock);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    if (failure_) {
        std::exception_ptr failure = std::exchange(failure_, nullptr);
        std::rethrow_exception(failure);
    }
}

void Workers::WaitQuietly() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
}

void Workers::Serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        RunParts(lock);
    }
}

// Entered and left with the lock held; it is released only while the task runs. A part that throws
// still counts as finished, and the remaining parts still run.
void Workers::RunParts(std::unique_lock<std::mutex>& lock) {
    while (next_ < parts_) {
        const unsigned part = next_++;
        lock.unlock();
        std::exception_ptr failure;
        try {
            task_(part);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !failure_) {
            failure_ = failure;
        }
        if (--unfinished_ == 0) {
            done_.notify_all();
        }
    }
}

unsigned Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

unsigned ThreadsFor(unsigned requested, unsigned mostThatPay) {
    if (requested > 0) {
        return std::min(requested, kMostThreads);
    }
    return std::max(1U, std::min({Processors(), mostThatPay, kMostAutomaticThreads}));
}

std::optional<unsigned> ParseThreadCount(std::string_view text) {
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Comparing end with the end of the text rejects trailing characters: "8x" parses as 8 but
    // stops before the x.
    if (error != std::errc() || end != text.data() + text.size() || count < 1 || count > kMostThreads) {
        return std::nullopt;
    }
    return count;
}

void ForEachPart(unsigned threads, std::size_t parts, const std::function<void(std::size_t)>& task) {
    if (parts == 0) {
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto takeParts = [&] {
        for (std::size_t part = next.fetch_add(1); part < parts; part = next.fetch_add(1)) {
            try {
                task(part);
            } catch (...) {
                // Later draws now get at least parts, which ends every thread's loop.
                next.store(parts);
                throw;
            }
        }
    };
    // With 8 threads and 3 parts this gives 2 helpers, as the caller is the third; parts is at
    // least 1 here, so the subtraction cannot wrap.
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>(parts, std::max(threads, 1U)) - 1);
    std::optional<Workers> workers;
    if (helpers > 0) {
        try {
            workers.emplace(helpers);
        } catch (const std::system_error&) {
            // No threads to be had: every part on this one.
        }
    }
    if (!workers) {
        takeParts();
        return;
    }
    // One part of the launch per thread, the calling thread's among them:
    // each takes part numbers until none is left.
    workers->Launch(helpers + 1, [&](unsigned) { takeParts(); });
    workers->Wait();
}

}  // namespace quenlix::engine
