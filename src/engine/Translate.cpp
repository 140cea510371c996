#include <vector>

#include "engine/Engines.h"
#include "engine/Pipeline.h"
#include "kernels/EntryPoints.h"
#include "kernels/KernelSet.h"
#include "letters/SequenceCode.h"

namespace quenlix::engine {

namespace {

constexpr std::size_t kLetters = 3;  // a codon

struct TranslateJob {
    // The labels of 768 KiB of letters, some 1.8 MiB, go straight through
    // an output's buffer; the room the kernel needs, 16 bytes a codon,
    // still lets several slots work at once.
    static constexpr std::size_t kGroup = kLetters;
    static constexpr std::size_t kBlock = 3 << 17;
    static constexpr std::size_t kLargeBlock = 3 << 17;
    // Computing takes several times as long as reading: a few threads pay
    // (measured best at four, one reading at a time; more spend their gain
    // on waking each other).
    static constexpr unsigned kThreads = 4;
    // A file read at offsets lets each thread read its own blocks, and more
    // threads pay. Eight slots of a block and its labels fit the memory of
    // the slots (Pipeline.h).
    static constexpr unsigned kSpreadThreads = 8;
    static std::size_t ResultBytes(std::size_t blockBytes) { return blockBytes / kLetters * kernels::kLabelRoom; }

    explicit TranslateJob(Sink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, unsigned slots) {
        labels.resize(slots);
        for (AlignedBuffer& buffer : labels) {
            buffer = AlignedBuffer(ResultBytes(blockBytes));
        }
        produced.assign(slots, 0);
    }
    void Compute(unsigned slot, const char* block, std::size_t letters) {
        produced[slot] = kernels::TranslateCodons(block, letters / kLetters, labels[slot].data());
    }
    void Deliver(unsigned slot, std::size_t) {
        if (produced[slot] > 0) {
            sink.Write(labels[slot].data(), produced[slot]);
        }
    }

    Sink& sink;
    std::vector<AlignedBuffer> labels;
    std::vector<std::size_t> produced;
};

}  // namespace

void Translate(Source& dna, Sink& labels, const Progress& progress, const Options& options) {
    TranslateJob job(labels);
    RunPipeline(dna, progress, options, job);
}

}  // namespace quenlix::engine
