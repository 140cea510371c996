#pragma once
// An inner code for reads with insertions and deletions: a tree code whose
// letters are chained by a hash of everything written before them.
//
// The message is read as a string of bits, most significant first. Letter i
// carries b_i of them (b_i from a repeating pattern such as 2, 2, 1, so 5
// bits in 3 letters), and the last few letters carry none. The letter is
//
//   letter_i = (k_i + v_i) mod 4,   k_i = top two bits of s_i,
//   s_0 = mix(key),   s_{i+1} = mix(s_i + v_i + 1),
//
// where v_i is the value of letter i's bits and mix the 64-bit finalizer of
// SplitMix64. A wrong guess about any bit changes every key letter after
// it, so a wrong path through the tree never falls back into step with the
// reads: its cost against them keeps growing, letter after letter, while
// the true path's grows only where the reads have errors. That is what lets
// a search resynchronise after an insertion or a deletion, which a block
// code cannot (Press et al., "HEDGES", PNAS 2020, use the same principle).
//
// The decoder is a beam search over the tree, all hypotheses at the same
// depth (same number of oligo letters), each scored against every read of a
// cluster at once by a banded edit-distance column per read; FASTQ
// qualities weigh the cost of a substitution. Bytes that the surviving
// near-best hypotheses disagree on, or every byte when no hypothesis fits
// the reads, are reported as erasures for the outer code.
//
// Nothing here screens oligos; EncodeScreened takes the screen as a
// predicate and tries the 256 values of the message's first byte (the
// seed) in turn, as the pool's other bodies do.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quenlix::pool::inner {

struct InnerShape {
    int messageBytes = 0;
    // Bits carried by letter i: pattern[i mod size], each 0, 1 or 2, the
    // last data letter taking only the bits left.
    std::vector<std::uint8_t> pattern{2, 2, 1};
    int tailLetters = 12;  // letters of no message bits at the end: they settle the last bits
    std::uint64_t key = 0;
};

// Bits carried by each letter of an oligo of `shape`, tail included.
std::vector<std::uint8_t> BitSchedule(const InnerShape& shape);
int LettersFor(const InnerShape& shape);
// Message bits per letter of the oligo.
double InnerRate(const InnerShape& shape);

// Letter values 0..3 (G, A, T, C), LettersFor(shape) of them.
void Encode(const InnerShape& shape, const std::uint8_t* message, std::uint8_t* letters);
// The same with the shape's BitSchedule worked out once by the caller.
void EncodeByBits(const std::vector<std::uint8_t>& schedule, std::uint64_t key, const std::uint8_t* message,
                  std::uint8_t* letters);

// Sets message[0] to the first seed 0..255 whose letters pass `passes`, and
// writes those letters. False when no seed does (the caller refuses).
using ScreenPredicate = std::function<bool(const std::uint8_t* letters, int count)>;
bool EncodeScreened(const InnerShape& shape, std::uint8_t* message, std::uint8_t* letters,
                    const ScreenPredicate& passes);

// One read of a cluster: letter values in the oligo's direction, primers
// taken off; `qualities` (Phred, 0..93) one per letter, or null.
struct ClusterRead {
    const std::uint8_t* letters = nullptr;
    std::size_t length = 0;
    const std::uint8_t* qualities = nullptr;
};

struct DecodeOptions {
    int beam = 0;         // hypotheses kept at each depth; 0: by the reads used (fewer reads, a wider beam)
    int band = 12;        // a read may drift this many letters either way of the oligo's
    int maxReads = 8;     // reads of a cluster used, those nearest the oligo's length first
    int pruneMargin = 0;  // cost units above the best beyond which a hypothesis is dropped; 0: by the reads used
    int doubtMargin = 0;  // final hypotheses this close to the best mark the bytes they differ in; 0: by the reads
    // The cost of each read letter before the oligo's first, within the
    // band; below an edit's where reads may carry adapter letters there.
    // Negative: an insertion's.
    int leadingLetterCost = -1;
};

struct Decoded {
    std::vector<std::uint8_t> message;  // messageBytes; erased bytes hold the best guess
    std::vector<bool> erased;           // one a byte: the near-best paths differ there, or no read reaches its letters
    int cost = 0;                       // of the best path, summed over the reads used (7 units an edit)
    int readsUsed = 0;
    // The best path explains the reads at a plausible error rate; always
    // true of one read, which some path of the code is near whatever it holds.
    bool fits = false;
    int Erasures() const;
};

// The cost of one edit in the units of Decoded::cost, where a read gives no
// qualities.
inline constexpr int kEditCost = 7;

Decoded Decode(const InnerShape& shape, std::span<const ClusterRead> reads, const DecodeOptions& options = {});

// The same, checked: when `accepts` refuses the message (the caller's check
// over its fields fails), the search runs again with a beam four times as
// wide, up to `widenings` times. A narrow beam loses the true path now and
// then where a cluster has few reads; the wider one is paid for only then.
// Each attempt is one more chance for a wrong message to pass the check.
using MessageCheck = std::function<bool(const std::uint8_t* message)>;
struct CheckedDecoded : Decoded {
    bool accepted = false;
    int attempts = 0;
};
CheckedDecoded DecodeChecked(const InnerShape& shape, std::span<const ClusterRead> reads, const MessageCheck& accepts,
                             const DecodeOptions& options = {}, int widenings = 2);

}  // namespace quenlix::pool::inner
