#include <vector>

#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"
#include "engine/Engines.h"
#include "engine/Pipeline.h"

namespace quenlix::engine {

namespace {

struct DecodeJob {
    // 384 KiB of letters stay in a processor's cache; the window's channels
    // take 6 MiB, whose 1.5 MiB of bytes they write straight to the file.
    static constexpr std::size_t kGroup = codec::kLettersPerByte;
    static constexpr std::size_t kBlock = 3 << 17;
    static constexpr std::size_t kLargeBlock = 6 << 20;
    // Reading takes about as long as computing here, and a thread more was
    // measured to cost more (its wake-ups, the first touch of its buffers)
    // than it saves: one thread unless the options ask for more.
    static constexpr unsigned kThreads = 1;
    // Threads that each read their own blocks of a regular file copy it out
    // of the page cache side by side, which one reader cannot.
    static constexpr unsigned kSpreadThreads = 8;
    static std::size_t ResultBytes(std::size_t blockBytes) { return blockBytes / kGroup; }

    explicit DecodeJob(Sink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, unsigned slots) {
        bytes.resize(slots);
        for (AlignedBuffer& buffer : bytes) {
            buffer = AlignedBuffer(ResultBytes(blockBytes));
        }
    }
    void Compute(unsigned slot, const char* block, std::size_t letters) {
        kernels::DecodeGroups(block, letters / kGroup, reinterpret_cast<std::uint8_t*>(bytes[slot].data()));
    }
    void Deliver(unsigned slot, std::size_t letters) { sink.Write(bytes[slot].data(), ResultBytes(letters)); }

    Sink& sink;
    std::vector<AlignedBuffer> bytes;
};

}  // namespace

void Decode(Source& letters, Sink& bytes, const Progress& progress, const Options& options) {
    DecodeJob job(bytes);
    RunPipeline(letters, progress, options, job);
}

}  // namespace quenlix::engine
