#pragma once
// The loop that every engine shares. It reads the source a block at a time
// into one of two page-aligned buffers, pads a short last block with zero
// bytes to whole groups, and has the job compute the block in parts on the
// worker threads while it reads the next block and hands the previous
// result to the sink. A source that fits into one block is done on the
// calling thread alone: threads pay off only for a few megabytes or more.
//
// A Job provides:
//   static constexpr std::size_t kGroup         source bytes of one group
//   static constexpr std::size_t kSingleBlock    source bytes of a block, one thread
//   static constexpr std::size_t kThreadedBlock  the same when threads share it
//   static constexpr bool kThreadsPay            whether threads are used unless
//                                                the options say how many
//   void Prepare(std::size_t blockBytes, const Blocks& blocks)
//   void Compute(int slot, unsigned part, const char* block, std::size_t begin, std::size_t end)
//       thread-safe for distinct parts; [begin, end) are whole groups
//   void Deliver(int slot, const Blocks& blocks, std::size_t paddedBytes)
//       on the calling thread, block after block in source order
// Slot 0 and 1 take turns; Compute of one slot may run while the other is
// delivered.

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <system_error>

#include "engine/AlignedBuffer.h"
#include "engine/Stream.h"
#include "engine/Workers.h"

namespace quenlix::engine {

// How a block is cut into parts: fixed boundaries, whole groups, each part
// starting on a cache line so the parts never share one. There are a few
// parts a thread, so threads that the system runs slower take fewer.
class Blocks {
public:
    static constexpr unsigned kPartsPerThread = 4;
    static constexpr std::size_t kSmallestPart = 4 << 10;

    Blocks(std::size_t blockBytes, std::size_t group, unsigned threads) {
        const std::size_t align = std::lcm(group, std::size_t{64});
        const std::size_t wanted = threads > 1 ? std::size_t{threads} * kPartsPerThread : 1;
        const std::size_t share = std::max((blockBytes + wanted - 1) / wanted, std::min(blockBytes, kSmallestPart));
        partBytes_ = (share + align - 1) / align * align;
        parts_ = static_cast<unsigned>((blockBytes + partBytes_ - 1) / partBytes_);
    }
    unsigned Parts() const { return parts_; }
    std::size_t PartBytes() const { return partBytes_; }
    std::size_t Begin(unsigned part, std::size_t bytes) const { return std::min(part * partBytes_, bytes); }
    std::size_t End(unsigned part, std::size_t bytes) const { return std::min((part + 1) * partBytes_, bytes); }

private:
    unsigned parts_ = 1;
    std::size_t partBytes_ = 0;
};

namespace detail {

inline std::size_t BlockBytes(const Options& options, std::size_t defaultBlock, std::size_t group) {
    const std::size_t wanted = options.blockBytes > 0 ? options.blockBytes : defaultBlock;
    return std::max(group, wanted / group * group);
}

inline unsigned ThreadsWanted(const Options& options, bool threadsPay) {
    if (options.threads > 0) {
        return options.threads;
    }
    return threadsPay ? DefaultThreads() : 1;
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

}  // namespace detail

template <class Job>
void RunPipeline(Source& source, const Progress& progress, const Options& options, Job& job) {
    // One thread works best on blocks that stay in its own caches; threads
    // need blocks large enough to share.
    const unsigned threadsWanted = detail::ThreadsWanted(options, Job::kThreadsPay);
    const bool threadedBlocks = threadsWanted > 1 || options.largeBlocks;
    const std::size_t blockBytes =
        detail::BlockBytes(options, threadedBlocks ? Job::kThreadedBlock : Job::kSingleBlock, Job::kGroup);
    // The buffers outlive the threads, which may still be computing into
    // them when a read or a write fails.
    std::array<detail::Slot, 2> slots;
    slots[0].buffer = AlignedBuffer(blockBytes);
    detail::Fill(source, slots[0], Job::kGroup);
    if (slots[0].bytes == 0) {
        return;
    }
    const bool large = slots[0].bytes == blockBytes;
    unsigned threads = large ? threadsWanted : 1;
    std::optional<Workers> workers;
    if (threads > 1) {
        try {
            workers.emplace(threads);
        } catch (const std::system_error&) {
            threads = 1;  // no threads to be had: the same work on this one
        }
    }
    const Blocks blocks(blockBytes, Job::kGroup, threads);
    job.Prepare(blockBytes, blocks);

    const auto launch = [&](int slot) {
        const char* data = slots[slot].buffer.data();
        const std::size_t padded = slots[slot].padded;
        if (workers) {
            workers->Launch(blocks.Parts(), [&job, blocks, slot, data, padded](unsigned part) {
                job.Compute(slot, part, data, blocks.Begin(part, padded), blocks.End(part, padded));
            });
        } else {
            job.Compute(slot, 0, data, 0, padded);
        }
    };
    const auto wait = [&] {
        if (workers) {
            workers->Wait();
        }
    };
    const auto deliver = [&](int slot) {
        job.Deliver(slot, blocks, slots[slot].padded);
        progress(slots[slot].bytes);
    };

    launch(0);
    if (!large) {
        deliver(0);
        return;
    }
    slots[1].buffer = AlignedBuffer(blockBytes);
    for (int current = 0;; current = 1 - current) {
        detail::Slot& next = slots[1 - current];
        detail::Fill(source, next, Job::kGroup);
        wait();
        if (next.bytes > 0) {
            launch(1 - current);
        }
        deliver(current);
        if (next.bytes == 0) {
            return;
        }
    }
}

}  // namespace quenlix::engine
