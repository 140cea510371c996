#include "codec/NucleotideCode.h"
#include "engine/Engines.h"
#include "engine/Pipeline.h"

namespace quenlix::engine {

namespace {

struct DecodeJob {
    // On one thread 384 KiB of letters stay in the processor's cache; threads
    // share 6 MiB, whose 1.5 MiB of bytes are written straight through an
    // output's buffer.
    static constexpr std::size_t kGroup = codec::kLettersPerByte;
    static constexpr std::size_t kSingleBlock = 3 << 17;
    static constexpr std::size_t kThreadedBlock = 6 << 20;
    // The source is read on one thread, and reading takes about as long as
    // this job's computing: threads were measured to make it no faster here,
    // only to fetch each block from another processor's cache.
    static constexpr bool kThreadsPay = false;

    explicit DecodeJob(Sink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, const Blocks&) {
        for (AlignedBuffer& buffer : bytes) {
            buffer = AlignedBuffer(blockBytes / kGroup);
        }
    }
    void Compute(int slot, unsigned, const char* block, std::size_t begin, std::size_t end) {
        codec::DecodeGroups(block + begin, (end - begin) / kGroup,
                            reinterpret_cast<std::uint8_t*>(bytes[slot].data()) + begin / kGroup);
    }
    void Deliver(int slot, const Blocks&, std::size_t padded) { sink.Write(bytes[slot].data(), padded / kGroup); }

    Sink& sink;
    std::array<AlignedBuffer, 2> bytes;
};

}  // namespace

void Decode(Source& letters, Sink& bytes, const Progress& progress, const Options& options) {
    DecodeJob job(bytes);
    RunPipeline(letters, progress, options, job);
}

}  // namespace quenlix::engine
