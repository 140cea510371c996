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
//   static constexpr std::size_t kDefaultBlock  source bytes of a block
//   void Prepare(std::size_t blockBytes, unsigned parts)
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
// starting on a cache line so the parts never share one.
class Blocks {
public:
    Blocks(std::size_t blockBytes, std::size_t group, unsigned parts) : parts_(parts) {
        const std::size_t align = std::lcm(group, std::size_t{64});
        const std::size_t share = (blockBytes + parts - 1) / parts;
        partBytes_ = (share + align - 1) / align * align;
    }
    unsigned Parts() const { return parts_; }
    std::size_t Begin(unsigned part, std::size_t bytes) const { return std::min(part * partBytes_, bytes); }
    std::size_t End(unsigned part, std::size_t bytes) const { return std::min((part + 1) * partBytes_, bytes); }

private:
    unsigned parts_;
    std::size_t partBytes_ = 0;
};

namespace detail {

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

}  // namespace detail

template <class Job>
void RunPipeline(Source& source, const Progress& progress, const Options& options, Job& job) {
    const std::size_t blockBytes = detail::BlockBytes(options, Job::kDefaultBlock, Job::kGroup);
    // The buffers outlive the threads, which may still be computing into
    // them when a read or a write fails.
    std::array<detail::Slot, 2> slots;
    slots[0].buffer = AlignedBuffer(blockBytes);
    detail::Fill(source, slots[0], Job::kGroup);
    if (slots[0].bytes == 0) {
        return;
    }
    const bool large = slots[0].bytes == blockBytes;
    unsigned threads = large ? (options.threads > 0 ? options.threads : DefaultThreads()) : 1;
    std::optional<Workers> workers;
    if (threads > 1) {
        try {
            workers.emplace(threads);
        } catch (const std::system_error&) {
            threads = 1;  // no threads to be had: the same work on this one
        }
    }
    const Blocks blocks(blockBytes, Job::kGroup, threads);
    job.Prepare(blockBytes, threads);

    const auto launch = [&](int slot) {
        const char* data = slots[slot].buffer.data();
        const std::size_t padded = slots[slot].padded;
        if (workers) {
            workers->Launch(threads, [&job, blocks, slot, data, padded](unsigned part) {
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
