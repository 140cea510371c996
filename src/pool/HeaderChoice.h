#pragma once
// The header among the header reads: each piece by the support of its
// reads over its three copies, never by the first read whose check holds.
//
// A header oligo carries a 22-bit address and so only a few check bits (6
// at 150 letters): one read in 64 with errors passes its check, and a read
// whose address letters err lands at another header address. Such a
// payload has one read behind it, the true one several over its copies;
// where a piece's favourite makes no self-consistent header, the next
// candidates are tried, the better supported first.
//
// The same few check bits leave a piece whose every read errs somewhere
// with no read whose check holds. Its copies' reads, unscrambled, all carry
// its payload, so they vote on it letter by letter; the winner is a
// candidate when it holds the check its copies carry.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace quenlix::pool {

struct HeaderCandidate {
    std::vector<std::uint8_t> payload;
    std::uint32_t reads = 0;  // reads whose check holds that gave this payload
};
// The payloads read at each header address.
using HeaderReadsByAddress = std::map<std::uint32_t, std::vector<HeaderCandidate>>;
// The unscrambled payloads of all reads at each header address, their
// checks holding or not: the copies of a piece carry one payload, so the
// reads of all three vote on it letter by letter.
using HeaderPayloadsByAddress = std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>>;
// Whether a payload's check at a header address is the one its reads carry.
using HeaderCheck = std::function<bool(std::uint32_t address, const std::vector<std::uint8_t>& payload)>;

struct ChosenHeader {
    int pieces = 0;                   // 0: no first piece declares a length that fits its copies' spacing
    std::vector<std::uint8_t> bytes;  // the pieces in order, pieces * payload bytes
    int missingPiece = -1;            // a piece of which no copy was read (bytes then empty)
    int version = 1;                  // the header's format version: how many copies a piece has
    // The pool identifiers that well-read first pieces name; more than one:
    // header oligos of two pools, and no header is chosen (pieces 0).
    std::vector<std::uint64_t> poolIds;
};

// How far below the top address the header oligos looked for reach: three
// copies of the most pieces a header is looked for in.
std::uint32_t HeaderAddressSpan(int payloadBytes);

// `consistent` says whether the header bytes (trimmed to the length the
// first piece declares) make a header whose parts agree with each other.
// Of the combinations tried, the first consistent one is chosen; failing
// that, the best supported, for the caller to refuse with its reason.
// A piece's candidates are those of `reads` and the winner of the vote of
// `votes` over its copies, when `checks` holds for it at one copy at least.
ChosenHeader ChooseHeader(const HeaderReadsByAddress& reads, int payloadBytes,
                          const std::function<bool(const std::vector<std::uint8_t>&)>& consistent,
                          const HeaderPayloadsByAddress& votes = {}, const HeaderCheck& checks = {});

}  // namespace quenlix::pool
