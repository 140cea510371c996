#pragma once
// A few threads for the work of one job. Launch hands out parts
// 0..parts-1 to the threads and returns at once; Wait runs the parts not yet
// taken on the calling thread and returns when every part is done.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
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

// The one rule for how many threads a command's work runs on. A front end
// settles the number once, from its command line (--threads) or else its
// environment (QUENLIX_THREADS), and passes it down in the options of the
// work; 0 leaves the choice to this rule. Nothing below the front ends
// reads the environment for it.

// The most threads a command is given when asked for a number.
inline constexpr unsigned kMostThreads = 256;
// The most a command takes unasked: beyond that, the work measured so far
// gains nothing but memory and contention for the file and the sink.
inline constexpr unsigned kMostAutomaticThreads = 16;

// The processors this process may run on (its affinity), at least one.
unsigned Processors();

// `requested` when it is not 0; otherwise the processors, at most
// `mostThatPay` (what the job gains from) and kMostAutomaticThreads. The
// load of the machine is not asked: the same command takes the same
// threads each time, so that runs compare, and one who shares the machine
// says --threads.
unsigned ThreadsFor(unsigned requested, unsigned mostThatPay = kMostAutomaticThreads);

// A number of threads as a front end reads it: a whole number from 1 to
// kMostThreads in decimal, nothing else; nullopt otherwise.
std::optional<unsigned> ParseThreadCount(std::string_view text);

// Runs task(0) .. task(parts - 1), each once, on at most `threads`
// threads, the calling thread one of them, and returns when all are done.
// The first part to throw stops the parts not yet begun; its exception is
// rethrown. With no thread to be had, every part runs on the calling thread.
void ForEachPart(unsigned threads, std::size_t parts, const std::function<void(std::size_t)>& task);

}  // namespace quenlix::engine
