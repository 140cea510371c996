#include <vector>

#include "engine/Engines.h"
#include "engine/Pipeline.h"
#include "kernels/KernelSet.h"
#include "tools/SequenceCode.h"

namespace quenlix::engine {

namespace {

constexpr std::size_t kLetters = 3;  // a codon
constexpr std::size_t kLabelRoom = kernels::kLabelRoom;

struct TranslateJob {
    static constexpr std::size_t kGroup = kLetters;
    static constexpr std::size_t kSingleBlock = 3 << 18;
    static constexpr std::size_t kThreadedBlock = 3 << 18;
    // Computing takes several times as long as reading: threads pay.
    static constexpr bool kThreadsPay = true;

    explicit TranslateJob(Sink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, const Blocks& blocks) {
        for (int slot = 0; slot < 2; ++slot) {
            labels[slot] = AlignedBuffer(blockBytes / kLetters * kLabelRoom);
            produced[slot].assign(blocks.Parts(), 0);
        }
    }
    // Each part writes its labels from the place its first codon's label
    // would have at the longest, so the parts never overlap.
    void Compute(int slot, unsigned part, const char* block, std::size_t begin, std::size_t end) {
        produced[slot][part] = tools::TranslateCodons(block + begin, (end - begin) / kLetters, Room(slot, begin));
    }
    void Deliver(int slot, const Blocks& blocks, std::size_t padded) {
        for (unsigned part = 0; part < blocks.Parts(); ++part) {
            if (produced[slot][part] > 0) {
                sink.Write(Room(slot, blocks.Begin(part, padded)), produced[slot][part]);
            }
        }
    }
    char* Room(int slot, std::size_t begin) { return labels[slot].data() + begin / kLetters * kLabelRoom; }

    Sink& sink;
    std::array<AlignedBuffer, 2> labels;
    std::array<std::vector<std::size_t>, 2> produced;
};

}  // namespace

void Translate(Source& dna, Sink& labels, const Progress& progress, const Options& options) {
    TranslateJob job(labels);
    RunPipeline(dna, progress, options, job);
}

}  // namespace quenlix::engine
