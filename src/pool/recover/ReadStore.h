#pragma once
// The read store: every read kept, two bits a letter, grouped by length in
// chunks of about 2 MiB; in memory up to a budget, beyond it in the spill
// file. The stages visit the reads of one length in batches of chunks, or
// read one read by its index.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/SpillFile.h"
#include "pool/recover/Cores.h"

namespace quenlix::pool::recover {

// Reads are held and moved in chunks of about 2 MiB: each one a block of
// its own that goes back to the system when it is freed. Four chunks at a
// time are decoded on all cores, in pieces of a few thousand reads.
inline constexpr std::size_t kChunkBytes = 2 << 20;
inline constexpr std::size_t kBatchChunks = 4;
inline constexpr std::size_t kPieceReads = 2048;

inline std::size_t StrideOf(int length) { return static_cast<std::size_t>((2 * length + 7) / 8); }

// The packed reads of one length, in chunks of whole reads; a chunk lives
// in memory or, once written out, in the temporary file.
struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset = 0;
    std::uint32_t reads = 0;
    bool inFile = false;
};

struct LengthStore {
    std::size_t stride = 0, perChunk = 0;
    std::uint64_t reads = 0;
    std::vector<Chunk> chunks;
};

// A chunk's reads as a batch hands them over.
struct ChunkView {
    std::uint64_t first = 0;  // index of its first read among those of its length
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;
};

// Runs work(view, begin, end) over the reads of a batch on all cores, in
// pieces of kPieceReads reads of one chunk.
template <typename Work>
void ForEachPiece(const recover::Cores& cores, const std::vector<ChunkView>& views, Work work) {
    std::vector<std::array<std::size_t, 3>> pieces;
    for (std::size_t v = 0; v < views.size(); ++v) {
        for (std::size_t begin = 0; begin < views[v].count; begin += kPieceReads) {
            pieces.push_back({v, begin, std::min(views[v].count, begin + kPieceReads)});
        }
    }
    cores.ForEach(pieces.size(), [&](std::size_t i) { work(pieces[i][0], pieces[i][1], pieces[i][2]); });
}

struct ReadStore {
    std::size_t limit = 0, held = 0;
    bool spilling = false;
    std::map<int, LengthStore> lengths;
    files::SpillFile file;
    // Set while the reads are filed and kept besides: a visit that keeps
    // a batch moves it to the file once seen, so that the reads kept and
    // the entries filed from them are not both held in memory.
    bool moveVisitedToFile = false;
    explicit ReadStore(files::SpillOptions spill) : file(std::move(spill)) {}

    void Append(int length, const std::uint8_t* packed) {
        LengthStore& store = lengths[length];
        if (store.stride == 0) {
            store.stride = StrideOf(length);
            // A small budget makes small chunks, so that it is kept.
            store.perChunk = std::max<std::size_t>(1, std::min(kChunkBytes, limit / 8) / store.stride);
        }
        if (store.chunks.empty() || store.chunks.back().reads == store.perChunk) {
            store.chunks.emplace_back();
            store.chunks.back().bytes.reserve(store.perChunk * store.stride);
        }
        Chunk& chunk = store.chunks.back();
        chunk.bytes.insert(chunk.bytes.end(), packed, packed + store.stride);
        held += store.stride;
        if (!spilling && held > limit) SpillAll();
        ++chunk.reads;
        ++store.reads;
        if (spilling && chunk.reads == store.perChunk) WriteOut(store, chunk);
    }
    // From now on every full chunk goes to the file.
    void SpillAll() {
        spilling = true;
        for (auto& [length, store] : lengths) {
            for (Chunk& chunk : store.chunks) {
                if (chunk.reads == store.perChunk) WriteOut(store, chunk);
            }
        }
    }
    void WriteOut(const LengthStore& store, Chunk& chunk) {
        chunk.offset = file.Append(chunk.bytes.data(), chunk.bytes.size());
        chunk.inFile = true;
        Release(store, chunk);
    }
    // What a visit moves to the file: where the file cannot take it, it
    // stays in memory (nothing depends on the move but the memory held).
    void MoveToFile(const LengthStore& store, Chunk& chunk) {
        try {
            WriteOut(store, chunk);
        } catch (const files::SpillError&) {
            moveVisitedToFile = false;
        }
    }
    // Once no read is to come: where the reads are already beyond the
    // budget, every chunk still held (a length's last one too, short or
    // not) goes to the file, so that the stages that hold much of their own
    // (the clustering's index, every cluster's consensus) do not hold the
    // budget's worth of reads besides. Reads held within the budget stay.
    void MoveAllToFileIfSpilling() {
        if (!spilling) return;
        for (auto& [length, store] : lengths) {
            for (Chunk& chunk : store.chunks) {
                if (chunk.inFile || chunk.reads == 0) continue;
                try {
                    WriteOut(store, chunk);
                } catch (const files::SpillError&) {
                    return;  // the file takes no more: the rest stays in memory
                }
            }
        }
    }
    void Release(const LengthStore&, Chunk& chunk) {
        held -= chunk.bytes.size();
        std::vector<std::uint8_t>().swap(chunk.bytes);  // its memory back, not only its size
    }
    // The reads of one length in order, kBatchChunks chunks at a time;
    // with `release`, each batch's memory goes once it has been seen.
    template <typename Work>
    void Visit(LengthStore& store, bool release, Work work) {
        std::vector<std::vector<std::uint8_t>> loaded(kBatchChunks);
        std::vector<ChunkView> views;
        std::uint64_t first = 0;
        for (std::size_t c = 0; c < store.chunks.size(); c += kBatchChunks) {
            views.clear();
            for (std::size_t n = c; n < std::min(store.chunks.size(), c + kBatchChunks); ++n) {
                Chunk& chunk = store.chunks[n];
                const std::uint8_t* data = chunk.bytes.data();
                if (chunk.inFile) {
                    std::vector<std::uint8_t>& buffer = loaded[n - c];
                    buffer.resize(chunk.reads * store.stride);
                    file.ReadAt(chunk.offset, buffer.data(), buffer.size());
                    data = buffer.data();
                }
                views.push_back({first, data, chunk.reads});
                first += chunk.reads;
            }
            work(views);
            for (std::size_t n = c; n < std::min(store.chunks.size(), c + kBatchChunks); ++n) {
                Chunk& chunk = store.chunks[n];
                if (release) {
                    Release(store, chunk);
                } else if (moveVisitedToFile && !chunk.inFile) {
                    MoveToFile(store, chunk);
                }
            }
        }
    }
    // One read, wherever it is.
    void ReadAt(LengthStore& store, std::uint64_t index, std::uint8_t* packed) {
        const Chunk& chunk = store.chunks[index / store.perChunk];
        const std::size_t at = (index % store.perChunk) * store.stride;
        if (chunk.inFile) {
            file.ReadAt(chunk.offset + at, packed, store.stride);
        } else {
            std::memcpy(packed, chunk.bytes.data() + at, store.stride);
        }
    }
};

}  // namespace quenlix::pool::recover
