#pragma once
// The header stage: the body length (the most common length of the reads),
// then the pool's header from the reads at the top addresses (votes per
// piece over its copies, two pools told apart, reads a letter short or long
// voting when those of the body length do not suffice), then whether the
// reads bear what the header claims.

#include <cstdint>
#include <optional>
#include <vector>

#include "pool/Recovery.h"
#include "pool/recover/Cores.h"
#include "pool/recover/ReadStore.h"

namespace quenlix::pool::recover {

// What the header stage hands on besides the header in the result.
struct FoundHeader {
    int length = 0;                          // the body length
    std::vector<std::uint64_t> headerReads;  // indices of the header reads among the reads of that length, in order
    int version = 0, pieces = 0;             // of the header chosen: its pieces' copies lie at the top addresses
};

// The header of the pool the reads hold (of `poolId` when given): true with
// `result.header` read; false with `result`'s outcome and message saying
// why not (no read of an oligo's length, two pools, a piece missing in all
// its copies...). Counts the header reads and the reads of other lengths
// into `result.report`.
bool FindHeader(ReadStore& store, const Cores& cores, const std::optional<std::uint64_t>& poolId, RecoverResult& result,
                FoundHeader& found);

// Whether the reads can bear the file the header claims: each read gives
// one oligo at most, so reads fewer than the data oligos it claims cannot
// rebuild it, and nothing is laid out for it; and its oligo count must be
// the one its file size gives. False with `result`'s outcome and message.
bool HeaderBorneByReads(const ReadStore& store, int length, RecoverResult& result);

}  // namespace quenlix::pool::recover
