#include <algorithm>
#include <vector>

#include "engine/Engines.h"
#include "engine/Pipeline.h"
#include "kernels/EntryPoints.h"
#include "letters/SequenceCode.h"

namespace quenlix::engine {

namespace {

struct CountJob {
    // A block stays in a processor's second-level cache between its read
    // and its count. The window's channels hand a block of 1 MiB straight
    // from the file; blocks of 4 MiB left the threads too few to share out
    // evenly and were measured slower.
    static constexpr std::size_t kGroup = 1;
    static constexpr std::size_t kBlock = 1 << 18;
    static constexpr std::size_t kLargeBlock = 1 << 20;
    // Counting is bound by one increment in memory a byte, several times
    // slower than reading; the threads share nothing but the turn to read
    // (see Pipeline.h), and four were measured to take 0.6 of the time of
    // one, also on a machine whose load filled every processor.
    static constexpr unsigned kThreads = 4;
    static constexpr bool kAnyOrder = true;
    // A file read at offsets lets each thread read its own blocks: the
    // copies out of the page cache then run on every thread too, and more
    // threads pay.
    static constexpr unsigned kSpreadThreads = 8;
    static std::size_t ResultBytes(std::size_t) { return sizeof(SlotCounts); }

    // Every slot counts a block on its own and then adds it to its own
    // totals over all its blocks, summed at the end, so no thread waits for
    // another and no count is shared. Adding at delivery leaves out a block
    // read past the end of a file that shrank meanwhile, which a spread
    // computes but never delivers.
    struct alignas(64) SlotCounts {
        std::array<std::int64_t, 256> block{};
        std::array<std::int64_t, 256> counts{};
        std::int64_t length = 0;
    };

    void Prepare(std::size_t, unsigned slots) { slotCounts.resize(std::max<std::size_t>(slots, slotCounts.size())); }
    void Compute(unsigned slot, const char* block, std::size_t bytes) {
        SlotCounts& mine = slotCounts[slot];
        mine.block.fill(0);
        kernels::CountBytes(reinterpret_cast<const std::uint8_t*>(block), bytes, mine.block.data());
    }
    void Deliver(unsigned slot, std::size_t bytes) {
        SlotCounts& mine = slotCounts[slot];
        for (int value = 0; value < 256; ++value) {
            mine.counts[value] += mine.block[value];
        }
        mine.length += static_cast<std::int64_t>(bytes);
    }

    std::vector<SlotCounts> slotCounts;
};

}  // namespace

ByteCounts CountBytes(Source& bytes, const Progress& progress, const Options& options) {
    CountJob job;
    RunPipeline(bytes, progress, options, job);
    ByteCounts result;
    for (const CountJob::SlotCounts& slot : job.slotCounts) {
        for (int value = 0; value < 256; ++value) {
            result.counts[value] += slot.counts[value];
        }
        result.length += slot.length;
    }
    return result;
}

}  // namespace quenlix::engine
