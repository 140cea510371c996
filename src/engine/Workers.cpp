#include "engine/Workers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        pthread_t thread;
        const int error = pthread_create(&thread, &attributes, &Workers::Start, this);
        if (error != 0) {
            pthread_attr_destroy(&attributes);
            Stop();
            throw std::system_error(error, std::generic_category(), "pthread_create");
        }
        threads_.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
}

Workers::~Workers() {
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

namespace {

constexpr int kMostThreads = 8;

std::optional<unsigned> ThreadsOfEnvironment() {
    if (const char* forced = std::getenv("QUENLIX_THREADS")) {
        const int threads = std::atoi(forced);
        if (threads >= 1) {
            return static_cast<unsigned>(std::min(threads, 64));
        }
    }
    return std::nullopt;
}

int Processors() {
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

}  // namespace

unsigned DefaultThreads() {
    if (const std::optional<unsigned> forced = ThreadsOfEnvironment()) {
        return *forced;
    }
    // Threads help only on processors that are free: on a machine whose
    // load already fills every processor, eight threads were measured to
    // take one and a half to two times as long as the calling thread alone
    // (they wait for a processor and fetch every block from another's cache).
    const int processors = Processors();
    int free = processors;
    double load = 0;
    if (::getloadavg(&load, 1) == 1) {
        free = processors - static_cast<int>(std::ceil(load));
    }
    return static_cast<unsigned>(std::clamp(free, 1, kMostThreads));
}

unsigned ThreadsAllowed() {
    if (const std::optional<unsigned> forced = ThreadsOfEnvironment()) {
        return *forced;
    }
    return static_cast<unsigned>(std::min(Processors(), kMostThreads));
}

}  // namespace quenlix::engine
