#include <vector>

#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"
#include "engine/Engines.h"
#include "engine/Pipeline.h"

namespace quenlix::engine {

namespace {

struct EncodeJob {
    // Whole groups of three, and a whole number of 64 KiB (a pipe's
    // capacity), so a block read from a pipe takes what the pipe holds and
    // leaves it empty. The kernel is bound by the stores of its letters
    // (four a byte), and the letters of a block overwrite those of the last
    // one: 192 KiB of bytes give 768 KiB of letters, which mostly stay in
    // the second-level cache, where twice the size was measured to cost
    // more (its letters go out to the shared cache and back) and half the
    // size no less. The window's channels take the same blocks: their
    // bytes then pass through the channel's window, a copy of a quarter of
    // what is written, but 6 MiB of letters a block made every write of
    // them twice as slow (0.29-0.38 s against 0.15 s of pwrite for 64 MiB)
    // and the command half as slow again as the command line's.
    static constexpr std::size_t kGroup = codec::kBytesPerGroup;
    static constexpr std::size_t kBlock = 3 << 16;
    static constexpr std::size_t kLargeBlock = kBlock;
    // Reading takes about as long as computing here, and a thread more was
    // measured to cost more (its wake-ups, the first touch of its buffers)
    // than it saves, also with a slot of its own for each worker and a wait
    // of its own for each event: two workers took twice the processor time
    // and longer. One thread unless the options ask for more.
    static constexpr unsigned kThreads = 1;
    // A regular file's blocks, each read at its offset by the thread that
    // encodes and writes it, into buffers that stay with that thread: the
    // copies out of the page cache and the kernels then run side by side.
    // On 64 MiB to /dev/null eight threads took 11-13 ms where one took
    // 23-25 (at load 1 to 6 on 15 processors); through a pipe to cat both
    // took 0.17-0.19 s, the pipe's own pace.
    static constexpr unsigned kSpreadThreads = 8;
    static std::size_t ResultBytes(std::size_t blockBytes) { return blockBytes * codec::kLettersPerByte; }

    explicit EncodeJob(Sink& sink) : sink(sink) {}

    void Prepare(std::size_t blockBytes, unsigned slots) {
        letters.resize(slots);
        for (AlignedBuffer& buffer : letters) {
            buffer = AlignedBuffer(ResultBytes(blockBytes));
        }
    }
    void Compute(unsigned slot, const char* block, std::size_t bytes) {
        kernels::EncodeBytes(reinterpret_cast<const std::uint8_t*>(block), bytes, letters[slot].data());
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
