#pragma once
// Reed-Solomon decoding with errors and erasures for the codewords of a
// pool: k data and r redundancy positions over GF(2^8) (polynomial 0x11D),
// the redundancy at point x = k + i holding sum_j d_j / (x XOR j), as
// ISA-L's Cauchy generator makes it.
//
// That code is a generalised Reed-Solomon code: with the position index l
// taken as a field element and Y = {k, ..., k + r - 1}, a word c is a
// codeword exactly when sum_l w_l l^t c_l = 0 for t = 0 .. r - 1, where
// w_j = 1 / prod_(y in Y) (j + y) at a data position and
// w_x = 1 / prod_(y in Y, y != x) (x + y) at a redundancy position. Shifting
// every point by 255 (no position index reaches it, as n <= 255) leaves the
// same checks and makes every point non-zero, so the syndromes
// S_t = sum_l w_l (l + 255)^t c_l feed the textbook decoder: Berlekamp-Massey
// started from the erasures' locator, a search over the n positions for the
// locator's roots, Forney's formula for the values. It corrects any e
// errors and f erasures with 2e + f <= r, and beyond that bound either says
// it cannot or (rarely, as any decoder must) lands on another codeword.
//
// A fragment is many bytes: byte lanes decoded one by one that share their
// error positions. A position counts as wrong when any lane corrects it, and
// the lanes together must still keep to the bound, which catches most
// words with too many errors for one lane to see.

#include <cstdint>
#include <vector>

namespace quenlix::pool {

class ReedSolomonDecoder {
public:
    ReedSolomonDecoder(int k, int r);

    int DataCount() const { return k_; }
    int ParityCount() const { return r_; }

    struct Outcome {
        bool decoded = false;     // false: more errors than the bound, nothing changed
        std::vector<int> wrong;   // positions not erased whose bytes were corrected, ascending
    };

    // `fragments` holds k + r pointers to `length` bytes each, data first;
    // `erased` marks the positions whose bytes are unknown (their bytes are
    // ignored and written). On success every fragment holds the codeword.
    Outcome Decode(std::uint8_t* const* fragments, int length, const std::vector<bool>& erased);

    // True when the fragments (none erased) already form a codeword.
    bool IsCodeword(const std::uint8_t* const* fragments, int length);

private:
    // The syndromes of every lane: syndromes_[t * length + lane].
    void Syndromes(const std::uint8_t* const* fragments, int length, const std::vector<bool>& erased);
    // One lane: its error-and-erasure locator's roots and values. Returns
    // false beyond the bound. `corrections` gets (position, value) pairs.
    bool DecodeLane(int lane, int length, const std::vector<std::uint8_t>& erasureLocator, int erasures,
                    std::vector<std::pair<int, std::uint8_t>>& corrections);

    // The values at the roots of locator_ (of `degree`), by Forney's formula.
    bool ForneyValues(int degree, const std::vector<int>& roots, std::vector<std::pair<int, std::uint8_t>>& corrections);

    int k_, r_, n_;
    std::vector<std::uint8_t> weight_;        // w_l
    std::vector<std::uint8_t> point_;         // l + 255, never zero
    std::vector<std::uint8_t> pointInverse_;  // its inverse, where the locator's roots lie
    std::vector<std::uint8_t> checkRows_;     // w_l point_l^t, r rows of n
    std::vector<std::uint8_t> checkTables_;   // the same as the vector routines' tables
    std::vector<const std::uint8_t*> sources_;
    std::vector<std::uint8_t*> syndromeRows_;
    std::vector<std::uint8_t> zeros_;
    std::vector<std::uint8_t> syndromes_;
    std::vector<std::uint8_t> syndrome_, locator_, previous_, scratch_, evaluator_;
    std::vector<int> roots_, erasedPositions_;
};

// The field's arithmetic, for tests and the decoder's callers.
std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b);
std::uint8_t GfInverse(std::uint8_t a);  // a != 0

}  // namespace quenlix::pool
