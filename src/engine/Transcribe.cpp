#include <vector>

#include "engine/Engines.h"
#include "engine/Pipeline.h"
#include "tools/SequenceCode.h"

namespace quenlix::engine {

namespace {

struct TranscribeJob {
    static constexpr std::size_t kGroup = 1;
    static constexpr std::size_t kSingleBlock = 3 << 19;
    static constexpr std::size_t kThreadedBlock = 2 << 20;
    // The source is read on one thread, and reading takes about as long as
    // this job's computing: threads were measured to make it no faster here,
    // only to fetch each block from another processor's cache.
    static constexpr bool kThreadsPay = false;

    explicit TranscribeJob(TranscriptSink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, const Blocks& blocks) {
        for (int slot = 0; slot < 2; ++slot) {
            rna[slot] = AlignedBuffer(blockBytes);
            lastEnd[slot].assign(blocks.Parts(), 0);
        }
    }
    void Compute(int slot, unsigned part, const char* block, std::size_t begin, std::size_t end) {
        const std::size_t last = tools::TranscribeBlock(block + begin, end - begin, rna[slot].data() + begin);
        lastEnd[slot][part] = last > 0 ? begin + last : 0;
    }
    // The positions after a block's last letter are held back: they reach
    // the sink only when a later block has a letter.
    void Deliver(int slot, const Blocks&, std::size_t bytes) {
        std::size_t end = 0;
        for (const std::size_t partEnd : lastEnd[slot]) {
            end = std::max(end, partEnd);
        }
        if (end > 0) {
            if (heldBack > 0) {
                sink.Skip(heldBack);
            }
            sink.Put(rna[slot].data(), end);
            heldBack = 0;
        }
        heldBack += bytes - end;
    }

    TranscriptSink& sink;
    std::array<AlignedBuffer, 2> rna;
    std::array<std::vector<std::size_t>, 2> lastEnd;
    std::uint64_t heldBack = 0;
};

}  // namespace

void Transcribe(Source& dna, TranscriptSink& rna, const Progress& progress, const Options& options) {
    TranscribeJob job(rna);
    RunPipeline(dna, progress, options, job);
}

}  // namespace quenlix::engine
