#include <vector>

#include "engine/Engines.h"
#include "engine/Pipeline.h"
#include "kernels/EntryPoints.h"
#include "letters/SequenceCode.h"

namespace quenlix::engine {

namespace {

struct TranscribeJob {
    // 256 KiB: a block and its transcript stay in the processor's
    // second-level cache from the read to the write, and eight threads'
    // buffers take 4 MiB, not the 24 MiB (and the first touch of each of
    // their pages) of blocks of 1.5 MiB, which were measured 10 to 15 %
    // slower on one thread. The window's channels take 2 MiB.
    static constexpr std::size_t kGroup = 1;
    static constexpr std::size_t kBlock = 1 << 18;
    static constexpr std::size_t kLargeBlock = 2 << 20;
    // Reading takes about as long as computing here, and a thread more was
    // measured to cost more (its wake-ups, the first touch of its buffers)
    // than it saves: one thread unless the options ask for more.
    static constexpr unsigned kThreads = 1;
    // Threads that each read their own blocks of a regular file copy it out
    // of the page cache side by side, and wait for one another only for
    // the turn to deliver.
    static constexpr unsigned kSpreadThreads = 8;
    static std::size_t ResultBytes(std::size_t blockBytes) { return blockBytes; }

    explicit TranscribeJob(TranscriptSink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, unsigned slots) {
        rna.resize(slots);
        for (AlignedBuffer& buffer : rna) {
            buffer = AlignedBuffer(blockBytes);
        }
        lastEnd.assign(slots, 0);
    }
    void Compute(unsigned slot, const char* block, std::size_t bytes) {
        lastEnd[slot] = kernels::TranscribeBlock(block, bytes, rna[slot].data());
    }
    // The positions after a block's last letter are held back: they reach
    // the sink only when a later block has a letter.
    void Deliver(unsigned slot, std::size_t bytes) {
        const std::size_t end = lastEnd[slot];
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
    std::vector<AlignedBuffer> rna;
    std::vector<std::size_t> lastEnd;
    std::uint64_t heldBack = 0;
};

}  // namespace

void Transcribe(Source& dna, TranscriptSink& rna, const Progress& progress, const Options& options) {
    TranscribeJob job(rna);
    RunPipeline(dna, progress, options, job);
}

}  // namespace quenlix::engine
