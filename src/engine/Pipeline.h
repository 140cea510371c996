#pragma once
// The loop that every engine shares. It reads the source a block at a time
// into page-aligned buffers, pads a short last block with zero bytes to
// whole groups, has the job compute each block and hands the results to the
// sink in source order, on the calling thread.
//
// A source that fits into one block, or a job on one thread, runs on the
// calling thread alone. Otherwise worker threads take the blocks in turn:
// each reads the next block itself (one reader at a time, in order) and
// computes it while the data is still in its own cache, and the calling
// thread delivers the finished blocks in order. Reading and computing of
// different blocks thus overlap, and a block's source bytes never pass
// through another processor's cache. A ring of slots, one per worker and one
// more, bounds the memory.
//
// A job whose blocks may be computed in any order (counting) shares them
// out more simply: the calling thread and the workers each read the next
// block into a slot of their own, one reader at a time, and compute it
// there. Nothing passes from one thread to another but the turn to read, so
// a block's bytes never leave the processor that read them, and a thread
// that the system keeps waiting holds up no one while it waits.
//
// A source that several threads may read at once at offsets of their own
// (a regular file), under a job that declares kSpreadThreads, spreads the
// whole blocks that the source expects to hold over that many threads, the
// calling thread one of them. Each thread takes the next block number,
// reads that block itself and computes it, so the copies out of the page
// cache run on several processors as well as the kernels; then it waits a
// short while for its block's turn and delivers it, or leaves it to be
// delivered by the thread that delivers the block before and takes another
// block meanwhile. Deliver thus runs on one thread at a time, whichever,
// in source order. A block that comes
// back short ends the source there, as a short read would; what the source
// holds past the blocks it expected is read block by block as before, so
// the end is still the first read that gives nothing. A failure to read a
// block is raised at its turn, after the blocks before it are delivered.
//
// A Job provides:
//   static constexpr std::size_t kGroup       source bytes of one group
//   static constexpr std::size_t kBlock       source bytes of a block
//   static constexpr std::size_t kLargeBlock  the same for Options::largeBlocks
//       (a spread takes kBlock all the same, see RunPipeline)
//   static constexpr unsigned kThreads        the most threads that pay, by default
//   static std::size_t ResultBytes(std::size_t blockBytes)  a slot's result buffer
//   void Prepare(std::size_t blockBytes, unsigned slots)
//   void Compute(unsigned slot, const char* block, std::size_t paddedBytes)
//       thread-safe for distinct slots
//   void Deliver(unsigned slot, std::size_t paddedBytes)
//       block after block in source order, on the calling thread (or, in a
//       spread, on any thread, one at a time)
//   static constexpr unsigned kSpreadThreads  optional: the most threads that
//       pay for a source read at offsets
// or, for a job whose blocks may come in any order,
//   static constexpr bool kAnyOrder = true
// and then Compute runs on any thread, for each block once, with Deliver
// optional: when the job has one, it follows each Compute on the same
// thread and slot (in a spread, at the block's turn, so that a block past
// the end of a source that shrank is computed but never delivered).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/AlignedBuffer.h"
#include "engine/Stream.h"
#include "engine/Workers.h"

namespace quenlix::engine {

namespace detail {

// What the slots of one job may take together.
inline constexpr std::size_t kSlotMemory = 20 << 20;

inline std::size_t BlockBytes(const Options& options, std::size_t defaultBlock, std::size_t group) {
    const std::size_t wanted = options.blockBytes > 0 ? options.blockBytes : defaultBlock;
    return std::max(group, wanted / group * group);
}

struct Slot {
    AlignedBuffer buffer;
    std::size_t bytes = 0;   // read from the source
    std::size_t padded = 0;  // with the zero bytes of a short last group
};

inline void Fill(Source& source, Slot& slot, std::size_t group) {
    slot.bytes = source.Read(slot.buffer.data(), slot.buffer.size());
    slot.padded = (slot.bytes + group - 1) / group * group;
    std::memset(slot.buffer.data() + slot.bytes, 0, slot.padded - slot.bytes);
}

// The blocks of one job on worker threads; see the top of this file.
template <class Job>
class Ring {
public:
    Ring(Source& source, Job& job, std::vector<Slot>& slots, std::size_t blockBytes)
        : source_(source), job_(job), slots_(slots), blockBytes_(blockBytes), state_(slots.size(), State::Free),
          blockOf_(slots.size(), 0) {
        state_[0] = State::Read;  // block 0, read by the caller
    }

    // The loop of one worker: take the next block, read it, compute it.
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::size_t slot = 0;
            if (state_[0] == State::Read) {
                state_[0] = State::Computing;
            } else {
                changed_.wait(lock, [&] {
                    return stop_ || ended_ || (!reading_ && state_[SlotOf(next_)] == State::Free);
                });
                if (stop_ || ended_) {
                    return;
                }
                slot = SlotOf(next_);
                blockOf_[slot] = next_++;
                state_[slot] = State::Computing;
                reading_ = true;
                lock.unlock();
                try {
                    Fill(source_, slots_[slot], Job::kGroup);
                } catch (...) {
                    lock.lock();
                    reading_ = false;
                    Fail(std::current_exception());
                    return;
                }
                lock.lock();
                reading_ = false;
                if (slots_[slot].bytes < blockBytes_) {
                    ended_ = true;
                    blocks_ = blockOf_[slot] + (slots_[slot].bytes > 0 ? 1 : 0);
                }
                changed_.notify_all();
                if (slots_[slot].bytes == 0) {
                    state_[slot] = State::Free;
                    return;
                }
            }
            lock.unlock();
            job_.Compute(static_cast<unsigned>(slot), slots_[slot].buffer.data(), slots_[slot].padded);
            lock.lock();
            state_[slot] = State::Ready;
            changed_.notify_all();
        }
    }

    // The calling thread's loop: each block as soon as it is computed.
    template <class DeliverBlock>
    void Deliver(DeliverBlock deliver) {
        for (std::uint64_t block = 0;; ++block) {
            const std::size_t slot = SlotOf(block);
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return failure_ || block >= blocks_ || (state_[slot] == State::Ready && blockOf_[slot] == block);
                });
                if (failure_) {
                    std::rethrow_exception(failure_);
                }
                if (block >= blocks_) {
                    return;
                }
            }
            try {
                deliver(slot);
            } catch (...) {
                const std::lock_guard lock(mutex_);
                stop_ = true;
                changed_.notify_all();
                throw;
            }
            const std::lock_guard lock(mutex_);
            state_[slot] = State::Free;
            changed_.notify_all();
        }
    }

private:
    enum class State { Free, Read, Computing, Ready };

    std::size_t SlotOf(std::uint64_t block) const { return static_cast<std::size_t>(block % slots_.size()); }

    void Fail(std::exception_ptr failure) {
        if (!failure_) {
            failure_ = failure;
        }
        stop_ = true;
        changed_.notify_all();
    }

    Source& source_;
    Job& job_;
    std::vector<Slot>& slots_;
    std::size_t blockBytes_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> state_;
    std::vector<std::uint64_t> blockOf_;
    std::uint64_t next_ = 1;  // the next block to read
    bool reading_ = false;    // one reader at a time keeps the blocks in order
    bool ended_ = false;      // the source has given its last block
    std::uint64_t blocks_ = UINT64_MAX;  // how many blocks, once ended
    bool stop_ = false;
    std::exception_ptr failure_;
};

template <class Job>
concept AnyOrder = requires { requires Job::kAnyOrder; };

template <class Job>
concept Delivers = requires(Job& job) { job.Deliver(0U, std::size_t{0}); };

// The blocks of a job in any order; see the top of this file.
template <class Job>
class Crew {
public:
    Crew(Source& source, Job& job, std::size_t blockBytes, const Progress& progress)
        : source_(source), job_(job), blockBytes_(blockBytes), progress_(progress) {}

    // The loop of one thread over its own slot, which may hold a block
    // already. Thread 0 is the calling thread: it alone reports progress,
    // for the blocks of every thread done since its last report.
    void Work(unsigned thread, Slot& slot, bool filled) {
        for (;;) {
            if (!filled && !ReadNext(slot)) {
                return;
            }
            filled = false;
            job_.Compute(thread, slot.buffer.data(), slot.padded);
            if constexpr (Delivers<Job>) {
                job_.Deliver(thread, slot.padded);
            }
            done_.fetch_add(slot.bytes, std::memory_order_relaxed);
            if (thread == 0) {
                Report();
            }
            if (slot.bytes < blockBytes_) {
                return;
            }
        }
    }

    // The calling thread's part, with `workers` for the other slots; slot
    // 0 holds the first block already.
    void Run(Workers& workers, std::vector<Slot>& slots) {
        workers.Launch(static_cast<unsigned>(slots.size() - 1),
                       [this, &slots](unsigned worker) { Work(worker + 1, slots[worker + 1], false); });
        try {
            Work(0, slots[0], true);
        } catch (...) {
            Stop();
            throw;
        }
        workers.Wait();
        Report();
    }

    // What the reports so far left out.
    void Report() {
        const std::uint64_t done = done_.load(std::memory_order_relaxed);
        if (done > reported_) {
            try {
                progress_(done - reported_);
            } catch (...) {
                Stop();
                throw;
            }
            reported_ = done;
        }
    }

    void Stop() {
        const std::lock_guard lock(readMutex_);
        ended_ = true;
    }

private:
    bool ReadNext(Slot& slot) {
        const std::lock_guard lock(readMutex_);
        if (ended_) {
            return false;
        }
        try {
            Fill(source_, slot, Job::kGroup);
        } catch (...) {
            ended_ = true;
            throw;
        }
        ended_ = slot.bytes < blockBytes_;
        return slot.bytes > 0;
    }

    Source& source_;
    Job& job_;
    std::size_t blockBytes_;
    const Progress& progress_;

    std::mutex readMutex_;
    bool ended_ = false;  // the source has given its last block, or failed
    std::atomic<std::uint64_t> done_{0};
    std::uint64_t reported_ = 0;  // on the calling thread only
};

template <class Job>
concept Spreads = requires { requires Job::kSpreadThreads > 1; };

// The whole blocks that a source expects, on several threads; see the top
// of this file.
//
// The threads share no lock while they work. A thread takes its block
// number in one atomic step, and the count of blocks delivered, the end
// and the right to deliver are atomics of their own. With one lock, which
// every thread took twice a block at blocks of a few tens of microseconds,
// eight threads of encoding made some 5,000 futex calls for 342 blocks, a
// third of them finding it held.
//
// Each thread has slots of its own, so that a block's buffers are written
// by the processor that filled them. A slot that any thread could take
// (the block's number modulo the slots) had its buffers written by another
// processor each time: the letters of encoding, four bytes a source byte,
// then missed the writer's cache, and the kernels took three times as long
// as on one thread.
//
// A thread whose block is computed waits a short while for its turn,
// spinning (pause, no system call: the wait is a few tens of microseconds
// with a fast sink, less than a sleep and a wake-up), and then delivers it
// itself, so that the block's bytes stay in its cache: blocks delivered by
// whichever thread found them ready made a pipe to cat up to a sixth
// slower than one thread. When its turn does not come in that while, it
// leaves the block to be delivered by whoever delivers the block before,
// and takes the next block into another slot of its own. Only one thread
// delivers at a time (it holds the right to); it goes on with every block
// after its own that was left so, or that has waited longer than the spin
// (its thread, still spinning, may have been taken off its processor).
//
// That is what keeps a busy machine from making eight threads slower than
// one. There a thread the system takes off its processor for a time slice
// (milliseconds) holds up every block after its own, whatever the threads
// do; but if a block could be delivered only by the thread that computed
// it, every block would wait for that thread to be given a processor again
// after the turn reached it, one scheduling delay a block in a row, and
// waiting threads that yielded their processors made it worse: at load 16
// on 15 processors, eight threads took 1.0-1.7 s for what one thread did
// in 0.05 s (some 40,000 yields of up to 13 ms for 1,024 blocks), and
// still 2.2 s (against 0.07 s on one) when they slept instead of yielding.
// A thread never yields: a yield hands the rest of its time slice to
// another process.
template <class Job>
class Spread {
public:
    // Slots a thread has: one computing while one waits for its turn.
    static constexpr std::size_t kSlotsPerThread = 2;

    // kSlotsPerThread slots in `slots` for each thread, thread t's from
    // t x kSlotsPerThread on.
    Spread(Source& source, Job& job, std::vector<Slot>& slots, std::size_t blockBytes, std::uint64_t blocks,
           const Progress& progress)
        : source_(source), job_(job), slots_(slots), blockBytes_(blockBytes), expected_(blocks), progress_(progress),
          end_(blocks), entries_(slots.size()), inUse_(slots.size()), wakes_(slots.size() / kSlotsPerThread) {}

    // Runs the blocks on the calling thread and a worker for every other
    // thread's slots; returns the source bytes delivered and whether a
    // block ended the source.
    std::pair<std::uint64_t, bool> Run(Workers& workers) {
        workers.Launch(static_cast<unsigned>(wakes_.size() - 1), [this](unsigned worker) { Work(worker + 1); });
        Work(0);
        workers.Wait();
        Report();
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return {done_.load(), end_.load() < expected_};
    }

private:
    // Keeps the atomics that every thread writes off one another's cache
    // lines.
    static constexpr std::size_t kLine = 64;
    // How long a thread spins before it leaves its block to be delivered
    // by another, or before it sleeps until a slot of its own is free:
    // about what a sleep and a wake-up cost.
    static constexpr std::chrono::microseconds kSpin{30};
    static constexpr std::size_t kNoSlot = SIZE_MAX;
    static constexpr std::uint64_t kNoBlock = UINT64_MAX;

    // What a block under way is: computing, held by the thread that
    // computed it until its turn comes, or left for whoever delivers.
    // An entry's state is 4 x (block + 1) + one of these, so that an entry
    // that a block further on takes over is never read as its block before.
    enum : std::uint64_t { kComputing = 0, kHeld = 1, kLeft = 2 };
    static std::uint64_t StateOf(std::uint64_t block, std::uint64_t mark) { return 4 * (block + 1) + mark; }

    // One for each block under way: they are fewer than the slots, so the
    // block number modulo the slots tells them apart.
    struct alignas(kLine) Entry {
        std::atomic<std::uint64_t> state{0};
        std::atomic<std::int64_t> heldSince{0};  // steady clock, nanoseconds
        std::size_t slot = 0;
        std::exception_ptr failure;  // of reading or computing the block
    };
    struct alignas(kLine) InUse {
        std::atomic<bool> held{false};  // the slot holds a block not yet delivered
    };
    // What a thread that waits for a free slot sleeps on.
    struct alignas(kLine) Wake {
        std::atomic<std::uint32_t> moves{0};
    };

    Entry& EntryOf(std::uint64_t block) { return entries_[static_cast<std::size_t>(block % entries_.size())]; }

    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Takes blocks while there are any: reads and computes each in a slot
    // of the thread's own and delivers it at its turn, or leaves it to be
    // delivered. Thread 0 is the calling thread.
    void Work(unsigned thread) {
        for (;;) {
            const std::size_t slotIndex = AwaitFreeSlot(thread);
            if (slotIndex == kNoSlot) {
                return;
            }
            const std::uint64_t block = next_.fetch_add(1);
            if (block >= end_.load()) {
                return;
            }
            inUse_[slotIndex].held.store(true);
            Entry& entry = EntryOf(block);
            entry.slot = slotIndex;
            entry.failure = nullptr;
            entry.state.store(StateOf(block, kComputing));
            Slot& slot = slots_[slotIndex];
            try {
                slot.bytes = source_.ReadAhead(slot.buffer.data(), blockBytes_, block * blockBytes_);
                slot.padded = (slot.bytes + Job::kGroup - 1) / Job::kGroup * Job::kGroup;
                std::memset(slot.buffer.data() + slot.bytes, 0, slot.padded - slot.bytes);
                if (slot.bytes > 0) {
                    job_.Compute(static_cast<unsigned>(slotIndex), slot.buffer.data(), slot.padded);
                }
            } catch (...) {
                entry.failure = std::current_exception();
            }
            // The end before the block can be delivered: whoever delivers
            // the next block sees where the source ends.
            if (!entry.failure && slot.bytes < blockBytes_) {
                EndAt(block + (slot.bytes > 0 ? 1 : 0));
            }
            entry.heldSince.store(Now());
            entry.state.store(StateOf(block, kHeld));
            DeliverOrLeave(block, entry);
            if (thread == 0) {
                Report();
            }
        }
    }

    // A free slot of the thread's own, or kNoSlot once no block is left to
    // take. Spins a short while, then sleeps until a delivery frees one.
    std::size_t AwaitFreeSlot(unsigned thread) {
        const std::size_t first = thread * kSlotsPerThread;
        std::atomic<std::uint32_t>& moves = wakes_[thread].moves;
        const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
        bool spinning = true;
        for (unsigned round = 1;; ++round) {
            // Read before the slots are looked at: a slot freed after this
            // read moves the word, and the wait returns at once.
            const std::uint32_t seen = moves.load();
            if (next_.load() >= end_.load()) {
                return kNoSlot;
            }
            for (std::size_t slot = first; slot < first + kSlotsPerThread; ++slot) {
                if (!inUse_[slot].held.load()) {
                    return slot;
                }
            }
            if (spinning) {
                Pause();
                spinning = round % 16 != 0 || std::chrono::steady_clock::now() < spinUntil;
            } else {
                moves.wait(seen);
            }
        }
    }

    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // The thread's own block, computed: delivered by this thread if its
    // turn comes within the spin, else left for whoever delivers the block
    // before it (which may be this thread still, if no one else does). A
    // block held longer than the spin is delivered by whoever comes to it
    // all the same: its thread may have been taken off its processor while
    // it spun.
    void DeliverOrLeave(std::uint64_t block, Entry& entry) {
        const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
        for (unsigned round = 1;; ++round) {
            if (block >= end_.load()) {
                return;  // never delivered; its slot is not needed again
            }
            const std::uint64_t delivered = delivered_.load();
            if (delivered > block) {
                return;  // delivered by another thread
            }
            if (delivered == block && !delivering_.exchange(true)) {
                DeliverHoldingTheRight(block);
                return;
            }
            Pause();
            if (round % 16 == 0 && std::chrono::steady_clock::now() >= spinUntil) {
                break;
            }
        }
        // Only while still held: once delivered, the entry may be a later
        // block's.
        std::uint64_t held = StateOf(block, kHeld);
        if (entry.state.compare_exchange_strong(held, StateOf(block, kLeft)) && !delivering_.exchange(true)) {
            DeliverHoldingTheRight(kNoBlock);
        }
    }

    // Whether whoever holds the right to deliver delivers `block` now.
    bool Deliverable(std::uint64_t block, const Entry& entry, std::uint64_t own) const {
        const std::uint64_t state = entry.state.load();
        if (state == StateOf(block, kLeft)) {
            return true;
        }
        return state == StateOf(block, kHeld) &&
               (block == own || Now() - entry.heldSince.load() > std::chrono::nanoseconds(kSpin).count());
    }

    // With the right to deliver: every block from the next on that is left
    // to be delivered (or is `own`, this thread's block whose turn it is),
    // in order; then gives the right up. A block left after its look but
    // before the right was given up had its thread find the right taken:
    // it looks once more.
    void DeliverHoldingTheRight(std::uint64_t own) {
        for (;;) {
            for (;;) {
                const std::uint64_t block = delivered_.load();
                if (block >= end_.load()) {
                    break;
                }
                Entry& entry = EntryOf(block);
                if (!Deliverable(block, entry, own)) {
                    break;
                }
                if (entry.failure) {
                    Stop(entry.failure);
                    break;
                }
                const Slot& slot = slots_[entry.slot];
                try {
                    job_.Deliver(static_cast<unsigned>(entry.slot), slot.padded);
                } catch (...) {
                    Stop(std::current_exception());
                    break;
                }
                done_.fetch_add(slot.bytes);
                delivered_.store(block + 1);
                Free(entry.slot);
            }
            delivering_.store(false);
            const std::uint64_t block = delivered_.load();
            if (block >= end_.load() || !Deliverable(block, EntryOf(block), kNoBlock) || delivering_.exchange(true)) {
                return;
            }
            own = kNoBlock;
        }
    }

    // The slot's block is delivered: its thread may fill it again.
    void Free(std::size_t slot) {
        inUse_[slot].held.store(false);
        std::atomic<std::uint32_t>& moves = wakes_[slot / kSlotsPerThread].moves;
        moves.fetch_add(1);
        moves.notify_all();
    }

    // No block is taken or delivered from `block` on.
    void EndAt(std::uint64_t block) {
        std::uint64_t end = end_.load();
        while (block < end && !end_.compare_exchange_weak(end, block)) {
        }
        // Every thread that sleeps for a slot looks again: none is left to take.
        for (Wake& wake : wakes_) {
            wake.moves.fetch_add(1);
            wake.moves.notify_all();
        }
    }

    // The first failure is the one raised; nothing is delivered after it.
    void Stop(std::exception_ptr failure) {
        {
            const std::lock_guard lock(failureMutex_);
            if (!failure_) {
                failure_ = std::move(failure);
            }
        }
        EndAt(0);
    }

    // On the calling thread: the bytes delivered since the last report, by
    // whichever thread. A report that throws (the user stops) stops all and
    // is not called again.
    void Report() {
        const std::uint64_t done = done_.load();
        if (done > reported_ && !reportFailed_) {
            try {
                progress_(done - reported_);
            } catch (...) {
                reportFailed_ = true;
                Stop(std::current_exception());
                return;
            }
            reported_ = done;
        }
    }

    Source& source_;
    Job& job_;
    std::vector<Slot>& slots_;
    std::size_t blockBytes_;
    std::uint64_t expected_;
    const Progress& progress_;

    alignas(kLine) std::atomic<std::uint64_t> next_{0};       // the next block to take
    alignas(kLine) std::atomic<std::uint64_t> end_;           // no block from this one on
    alignas(kLine) std::atomic<std::uint64_t> delivered_{0};  // the next block to deliver
    std::atomic<std::uint64_t> done_{0};                      // source bytes delivered
    alignas(kLine) std::atomic<bool> delivering_{false};      // the right to deliver is taken
    std::vector<Entry> entries_;
    std::vector<InUse> inUse_;  // one for each slot
    std::vector<Wake> wakes_;   // one for each thread
    std::mutex failureMutex_;
    std::exception_ptr failure_;
    std::uint64_t reported_ = 0;  // on the calling thread only
    bool reportFailed_ = false;   // on the calling thread only
};

// Whether a spread pays: enough whole blocks for every thread.
inline constexpr std::uint64_t kSpreadBlocksPerThread = 4;

}  // namespace detail

namespace detail {

// Block after block on the calling thread, from the block in `slot` on.
template <class Job>
void RunSerially(Source& source, const Progress& progress, Job& job, std::size_t blockBytes, Slot& slot) {
    for (;;) {
        job.Compute(0, slot.buffer.data(), slot.padded);
        if constexpr (Delivers<Job>) {
            job.Deliver(0, slot.padded);
        }
        progress(slot.bytes);
        if (slot.bytes < blockBytes) {
            return;
        }
        Fill(source, slot, Job::kGroup);
        if (slot.bytes == 0) {
            return;
        }
    }
}

// With a source read at offsets and enough whole blocks ahead: slot 0's
// first block, the blocks ahead on several threads, then the rest on the
// calling thread. False, having done nothing, when that does not pay or no
// thread or memory is to be had.
// Threads without regard to the load: a thread waits only for the blocks
// before its own, asleep once a short spin has not seen it, and the load average
// here counts many threads that leave their processor idle. At load 12 to 14 on
// 15 processors, eight threads took half the time of one, the load-aware
// number (one or two) no less than one.
template <class Job>
unsigned SpreadThreads(const Options& options) {
    return ThreadsFor(options.threads, Job::kSpreadThreads);
}

// How many whole blocks of `blockBytes` a spread would take from the source
// after `before` bytes, when that pays; 0 when not.
template <class Job>
std::uint64_t SpreadBlocks(Source& source, const Options& options, std::size_t blockBytes, std::size_t before) {
    const unsigned threads = SpreadThreads<Job>(options);
    if (threads < 2) {
        return 0;
    }
    const std::optional<std::uint64_t> ahead = source.BytesAhead();
    const std::uint64_t blocks = ahead && *ahead > before ? (*ahead - before) / blockBytes : 0;
    return blocks < threads * kSpreadBlocksPerThread ? 0 : blocks;
}

template <class Job>
bool SpreadIfItPays(Source& source, const Progress& progress, const Options& options, Job& job,
                    std::size_t blockBytes, std::vector<Slot>& slots) {
    const unsigned threads = SpreadThreads<Job>(options);
    const std::uint64_t blocks = SpreadBlocks<Job>(source, options, blockBytes, 0);
    if (blocks == 0) {
        return false;
    }
    // A few slots a thread; fewer threads for large blocks.
    constexpr std::size_t kSlotsPerThread = Spread<Job>::kSlotsPerThread;
    const std::size_t slotBytes = blockBytes + Job::ResultBytes(blockBytes);
    const std::size_t threadCount =
        std::min<std::size_t>(threads, std::max<std::size_t>(2, kSlotMemory / (kSlotsPerThread * slotBytes)));
    std::vector<Slot> spreadSlots(threadCount * kSlotsPerThread);
    std::optional<Workers> workers;
    try {
        for (Slot& slot : spreadSlots) {
            slot.buffer = AlignedBuffer(blockBytes);
        }
        workers.emplace(static_cast<unsigned>(threadCount - 1));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
    job.Prepare(blockBytes, static_cast<unsigned>(spreadSlots.size()));
    job.Compute(0, slots[0].buffer.data(), slots[0].padded);
    job.Deliver(0, slots[0].padded);
    progress(slots[0].bytes);

    // The spread outlives the threads that work in it.
    Spread<Job> spread(source, job, spreadSlots, blockBytes, blocks, progress);
    const std::pair<std::uint64_t, bool> result = spread.Run(*workers);
    const auto [delivered, ended] = result;
    source.Advance(delivered, ended);
    if (ended) {
        return true;
    }
    Fill(source, slots[0], Job::kGroup);
    if (slots[0].bytes > 0) {
        RunSerially(source, progress, job, blockBytes, slots[0]);
    }
    return true;
}

}  // namespace detail

template <class Job>
void RunPipeline(Source& source, const Progress& progress, const Options& options, Job& job) {
    std::size_t blockBytes =
        detail::BlockBytes(options, options.largeBlocks ? Job::kLargeBlock : Job::kBlock, Job::kGroup);
    if constexpr (detail::Spreads<Job>) {
        // Large blocks spare a source that copies each read once more; a
        // spread reads every block straight into its slot, and the job's
        // own blocks give it more slots, so more threads, in the same
        // memory.
        const std::size_t ownBlock = detail::BlockBytes(options, Job::kBlock, Job::kGroup);
        if (blockBytes > ownBlock && options.blockBytes == 0 &&
            detail::SpreadBlocks<Job>(source, options, ownBlock, ownBlock) > 0) {
            blockBytes = ownBlock;
        }
    }
    const unsigned threadsWanted = ThreadsFor(options.threads, Job::kThreads);
    const std::size_t slotBytes = blockBytes + Job::ResultBytes(blockBytes);
    const auto slotsAllowed = static_cast<unsigned>(std::max<std::size_t>(2, detail::kSlotMemory / slotBytes));
    // In any order the calling thread computes as one of the threads; in
    // order it delivers what the workers compute.
    const unsigned workersWanted =
        std::min(detail::AnyOrder<Job> && threadsWanted > 1 ? threadsWanted - 1 : threadsWanted, slotsAllowed - 1);

    // The buffers outlive the threads, which may still be reading or
    // computing into them when a write fails.
    std::vector<detail::Slot> slots(1);
    slots[0].buffer = AlignedBuffer(blockBytes);
    detail::Fill(source, slots[0], Job::kGroup);
    if (slots[0].bytes == 0) {
        return;
    }
    const auto deliver = [&](std::size_t slot) {
        if constexpr (detail::Delivers<Job>) {
            job.Deliver(static_cast<unsigned>(slot), slots[slot].padded);
        }
        progress(slots[slot].bytes);
    };

    if constexpr (detail::Spreads<Job>) {
        if (slots[0].bytes == blockBytes && SpreadIfItPays(source, progress, options, job, blockBytes, slots)) {
            return;
        }
    }

    bool ringReady = false;
    if (slots[0].bytes == blockBytes && threadsWanted > 1) {
        // A process short of memory (a limit on its address space) does the
        // same work in one slot.
        try {
            slots.resize(workersWanted + 1);
            for (std::size_t slot = 1; slot < slots.size(); ++slot) {
                slots[slot].buffer = AlignedBuffer(blockBytes);
            }
            job.Prepare(blockBytes, static_cast<unsigned>(slots.size()));
            ringReady = true;
        } catch (const std::bad_alloc&) {
            slots.resize(1);
        }
    }
    if (ringReady) {
        // The crew or the ring outlives the threads that work in it.
        if constexpr (detail::AnyOrder<Job>) {
            detail::Crew<Job> crew(source, job, blockBytes, progress);
            std::optional<Workers> workers;
            try {
                workers.emplace(workersWanted);
            } catch (const std::system_error&) {
                // No threads to be had: the same work on this one, below.
            }
            if (workers) {
                crew.Run(*workers, slots);
                return;
            }
        } else {
            detail::Ring<Job> ring(source, job, slots, blockBytes);
            std::optional<Workers> workers;
            try {
                workers.emplace(workersWanted);
            } catch (const std::system_error&) {
                // No threads to be had: the same work on this one, below.
            }
            if (workers) {
                workers->Launch(workersWanted, [&ring](unsigned) { ring.Work(); });
                ring.Deliver(deliver);
                workers->Wait();
                return;
            }
        }
    }

    job.Prepare(blockBytes, 1);
    detail::RunSerially(source, progress, job, blockBytes, slots[0]);
}

}  // namespace quenlix::engine
