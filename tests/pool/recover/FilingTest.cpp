// Entries filed on many threads land in each address range in the order of
// their reads, as one thread filing read after read puts them: in memory,
// and in the temporary file with blocks written out between batches.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pool/recover/AddressPlacing.h"

namespace quenlix::pool::recover {
namespace {

constexpr std::size_t kStride = 4;
constexpr std::size_t kEntryBytes = kEntryHead + kStride;
constexpr std::size_t kRanges = 4;

// Read g's entries: none for some, one for most, two ranges for a few.
template <typename Put>
void Route(std::uint64_t g, const std::uint8_t* packed, const Put& put) {
    if (g % 7 == 0) return;
    const EntryHead head{{static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(g * 3)}, 1, kExact};
    const std::size_t first = (g * 2654435761u >> 7) % kRanges;
    put(first, head, packed, kStride);
    if (g % 5 == 0 && (first + 1) % kRanges != first) put((first + 1) % kRanges, head, packed, kStride);
}

// Batches of views over reads whose letters are their numbers; views of
// several pieces, of one read, and empty.
struct Reads {
    std::vector<std::uint8_t> packed;
    std::vector<std::vector<ChunkView>> batches;
};

Reads MakeReads() {
    const std::vector<std::vector<std::size_t>> counts = {{3 * kPieceReads + 17, 1, 0, kPieceReads}, {5}, {2 * kPieceReads + 1}};
    Reads reads;
    std::size_t total = 0;
    for (const auto& batch : counts) {
        for (const std::size_t count : batch) total += count;
    }
    reads.packed.resize(total * kStride);
    for (std::size_t g = 0; g < total; ++g) {
        for (std::size_t i = 0; i < kStride; ++i) reads.packed[g * kStride + i] = static_cast<std::uint8_t>(g >> (8 * i));
    }
    std::uint64_t first = 0;
    for (const auto& batch : counts) {
        reads.batches.emplace_back();
        for (const std::size_t count : batch) {
            reads.batches.back().push_back({first, reads.packed.data() + first * kStride, count});
            first += count;
        }
    }
    return reads;
}

std::vector<std::vector<std::uint8_t>> RangesOf(const Buckets& buckets) {
    std::vector<std::vector<std::uint8_t>> ranges;
    std::vector<std::uint8_t> scratch;
    for (std::size_t b = 0; b < buckets.Count(); ++b) ranges.push_back(buckets.Load(b, scratch));
    return ranges;
}

TEST(Filing, ManyThreadsFileEachRangeInReadOrder) {
    const Reads reads = MakeReads();
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    for (const bool spilled : {false, true}) {
        // One read after another, as the filing did on one thread.
        files::SpillFile oneFile({folder.string()});
        // A small budget: blocks of a few entries, written out often.
        Buckets one(kRanges, kEntryBytes, spilled ? &oneFile : nullptr, 16 * 40 * kEntryBytes);
        for (const auto& views : reads.batches) {
            for (const ChunkView& view : views) {
                for (std::size_t r = 0; r < view.count; ++r) {
                    Route(view.first + r, view.data + r * kStride,
                          [&](std::size_t b, const EntryHead& head, const std::uint8_t* packed, std::size_t stride) {
                              PutEntry(head, packed, stride, one.Add(b));
                          });
                }
            }
        }
        one.Seal();
        const auto expected = RangesOf(one);
        ASSERT_FALSE(expected[0].empty());
        for (const unsigned threads : {1u, 3u, 8u}) {
            files::SpillFile file({folder.string()});
            Buckets many(kRanges, kEntryBytes, spilled ? &file : nullptr, 16 * 40 * kEntryBytes);
            const Cores cores(threads);
            std::uint64_t seen = 0;
            for (const auto& views : reads.batches) {
                std::vector<std::uint64_t> headsWorkedOut(views.size(), 0);
                FileInOrder(
                    cores, many, kEntryBytes, views,
                    [&](std::size_t v, std::size_t begin, std::size_t end) { headsWorkedOut[v] += end - begin; },
                    [&](std::size_t v, std::size_t r, const auto& put) {
                        Route(views[v].first + r, views[v].data + r * kStride, put);
                    });
                for (std::size_t v = 0; v < views.size(); ++v) {
                    EXPECT_EQ(headsWorkedOut[v], views[v].count);
                    seen += headsWorkedOut[v];
                }
            }
            many.Seal();
            EXPECT_EQ(seen, reads.packed.size() / kStride);
            EXPECT_EQ(RangesOf(many), expected) << threads << " threads" << (spilled ? ", spilled" : "");
        }
    }
}

}  // namespace
}  // namespace quenlix::pool::recover
