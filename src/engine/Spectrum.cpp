#include <vector>

#include "engine/Engines.h"
#include "engine/Pipeline.h"
#include "tools/SequenceCode.h"

namespace quenlix::engine {

namespace {

struct CountJob {
    static constexpr std::size_t kGroup = 1;
    static constexpr std::size_t kBlock = 1 << 18;
    static constexpr std::size_t kLargeBlock = 4 << 20;
    // Counting takes longer than reading, but threads were measured to win
    // little at best and to lose on a busy machine: one thread unless the
    // options ask for more.
    static constexpr unsigned kThreads = 1;
    static std::size_t ResultBytes(std::size_t) { return sizeof(SlotCounts); }

    // Every slot keeps its own counts over all its blocks, summed at the
    // end, so no thread waits for another and no count is shared.
    struct alignas(64) SlotCounts {
        std::array<std::int64_t, 256> counts{};
    };

    void Prepare(std::size_t, unsigned slots) { slotCounts.resize(slots); }
    void Compute(unsigned slot, const char* block, std::size_t bytes) {
        tools::CountBytes(reinterpret_cast<const std::uint8_t*>(block), bytes, slotCounts[slot].counts.data());
    }
    void Deliver(unsigned, std::size_t bytes) { length += static_cast<std::int64_t>(bytes); }

    std::vector<SlotCounts> slotCounts;
    std::int64_t length = 0;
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
    }
    result.length = job.length;
    return result;
}

}  // namespace quenlix::engine
