#include <vector>

#include "codec/NucleotideCode.h"
#include "engine/Engines.h"
#include "engine/Pipeline.h"

namespace quenlix::engine {

namespace {

struct EncodeJob {
    // Whole groups of three. 384 KiB of bytes stay in a processor's cache,
    // and their 1.5 MiB of letters are still written straight through an
    // output's buffer; the window's channels take 1.5 MiB.
    static constexpr std::size_t kGroup = codec::kBytesPerGroup;
    static constexpr std::size_t kBlock = 3 << 17;
    static constexpr std::size_t kLargeBlock = 3 << 19;
    // Reading takes about as long as computing here, and a thread more was
    // measured to cost more (its wake-ups, the first touch of its buffers)
    // than it saves: one thread unless the options ask for more.
    static constexpr unsigned kThreads = 1;
    static std::size_t ResultBytes(std::size_t blockBytes) { return blockBytes * codec::kLettersPerByte; }

    explicit EncodeJob(Sink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, unsigned slots) {
        letters.resize(slots);
        for (AlignedBuffer& buffer : letters) {
            buffer = AlignedBuffer(ResultBytes(blockBytes));
        }
    }
    void Compute(unsigned slot, const char* block, std::size_t bytes) {
        codec::EncodeBytes(reinterpret_cast<const std::uint8_t*>(block), bytes, letters[slot].data());
    }
    void Deliver(unsigned slot, std::size_t bytes) { sink.Write(letters[slot].data(), ResultBytes(bytes)); }

    Sink& sink;
    std::vector<AlignedBuffer> letters;
};

}  // namespace

void Encode(Source& bytes, Sink& letters, const Progress& progress, const Options& options) {
    EncodeJob job(letters);
    RunPipeline(bytes, progress, options, job);
}

}  // namespace quenlix::engine
