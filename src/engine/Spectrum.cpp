#include <vector>

#include "engine/Engines.h"
#include "engine/Pipeline.h"
#include "tools/SequenceCode.h"

namespace quenlix::engine {

namespace {

struct CountJob {
    static constexpr std::size_t kGroup = 1;
    static constexpr std::size_t kSingleBlock = 1 << 18;
    static constexpr std::size_t kThreadedBlock = 4 << 20;
    // Computing takes several times as long as reading: threads pay.
    static constexpr bool kThreadsPay = true;

    // Every part keeps its own counts over all blocks, summed at the end,
    // so no thread waits for another and no count is shared.
    struct alignas(64) PartCounts {
        std::array<std::int64_t, 256> counts{};
    };

    void Prepare(std::size_t, const Blocks& blocks) { partCounts.resize(blocks.Parts()); }
    void Compute(int, unsigned part, const char* block, std::size_t begin, std::size_t end) {
        tools::CountBytes(reinterpret_cast<const std::uint8_t*>(block) + begin, end - begin,
                          partCounts[part].counts.data());
    }
    void Deliver(int, const Blocks&, std::size_t bytes) { length += static_cast<std::int64_t>(bytes); }

    std::vector<PartCounts> partCounts;
    std::int64_t length = 0;
};

}  // namespace

ByteCounts CountBytes(Source& bytes, const Progress& progress, const Options& options) {
    CountJob job;
    RunPipeline(bytes, progress, options, job);
    ByteCounts result;
    for (const CountJob::PartCounts& part : job.partCounts) {
        for (int value = 0; value < 256; ++value) {
            result.counts[value] += part.counts[value];
        }
    }
    result.length = job.length;
    return result;
}

}  // namespace quenlix::engine
