#include "codec/NucleotideCode.h"
#include "engine/Engines.h"
#include "engine/Pipeline.h"

namespace quenlix::engine {

namespace {

struct EncodeJob {
    // Whole groups of three. On one thread 384 KiB of bytes stay in the
    // processor's cache, and their 1.5 MiB of letters are still written
    // straight through an output's buffer; threads share 1.5 MiB, whose
    // 6 MiB of letters keep both slots well inside the memory bound.
    static constexpr std::size_t kGroup = codec::kBytesPerGroup;
    static constexpr std::size_t kSingleBlock = 3 << 17;
    static constexpr std::size_t kThreadedBlock = 3 << 19;
    // The source is read on one thread, and reading takes about as long as
    // this job's computing: threads were measured to make it no faster here,
    // only to fetch each block from another processor's cache.
    static constexpr bool kThreadsPay = false;

    explicit EncodeJob(Sink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, const Blocks&) {
        for (AlignedBuffer& buffer : letters) {
            buffer = AlignedBuffer(blockBytes * codec::kLettersPerByte);
        }
    }
    void Compute(int slot, unsigned, const char* block, std::size_t begin, std::size_t end) {
        codec::EncodeBytes(reinterpret_cast<const std::uint8_t*>(block) + begin, end - begin,
                           letters[slot].data() + begin * codec::kLettersPerByte);
    }
    void Deliver(int slot, const Blocks&, std::size_t padded) {
        sink.Write(letters[slot].data(), padded * codec::kLettersPerByte);
    }

    Sink& sink;
    std::array<AlignedBuffer, 2> letters;
};

}  // namespace

void Encode(Source& bytes, Sink& letters, const Progress& progress, const Options& options) {
    EncodeJob job(letters);
    RunPipeline(bytes, progress, options, job);
}

}  // namespace quenlix::engine
