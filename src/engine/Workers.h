#pragma once
// A few threads for the work of one job. Launch hands out parts
// 0..parts-1 to the threads and returns at once; Wait runs the parts not yet
// taken on the calling thread and returns when every part is done.

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace quenlix::engine {

class Workers {
public:
    // Throws std::system_error when the system gives no thread. The threads
    // have small stacks: they only run the kernels, and a process limited in
    // its address space must not spend it on eight stacks of 8 MiB.
    explicit Workers(unsigned threads);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();  // waits for the work under way, then ends the threads

    void Launch(unsigned parts, std::function<void(unsigned)> task);
    // Rethrows what a part threw, if one did.
    void Wait();

private:
    static void* Start(void* self);
    void Serve();
    void RunParts(std::unique_lock<std::mutex>& lock);
    void Stop();
    void WaitQuietly();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void(unsigned)> task_;
    unsigned parts_ = 0;
    unsigned next_ = 0;
    unsigned unfinished_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<pthread_t> threads_;
};

// How many threads a large job may use on this machine: the processors that
// the load average leaves free, at least one (the calling thread alone) and
// at most eight. The environment variable
// QUENLIX_THREADS=N sets another number (1: the calling thread alone), so
// that a benchmark can compare them.
unsigned DefaultThreads();

// The same without regard to the load: the processors, at most eight, or
// QUENLIX_THREADS. For a job whose threads never wait for one another, a
// thread that finds no free processor costs little.
unsigned ThreadsAllowed();

}  // namespace quenlix::engine
