#pragma once
// Reed-Solomon erasure coding over GF(2^8) with Intel ISA-L: a codeword of
// k data fragments and r redundancy fragments (k + r <= 255), from any k
// of which the data are rebuilt. The generator is ISA-L's Cauchy matrix
// (identity over the data, 1 / (i XOR j) below), so any k rows invert.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace quenlix::pool {

class ErasureCode {
public:
    // Fills `parity` (r pointers to `length` bytes) from `data` (k pointers).
    void Encode(int k, int r, int length, std::uint8_t* const* data, std::uint8_t* const* parity);

    // `fragments` holds k + r pointers, data first; `present` says which
    // hold what was encoded. Rebuilds the missing data fragments in place.
    // Returns false (and leaves them) when fewer than k are present.
    bool Recover(int k, int r, int length, std::uint8_t* const* fragments, const std::vector<bool>& present);

private:
    const std::vector<std::uint8_t>& Matrix(int k, int r);
    const std::vector<std::uint8_t>& EncodeTables(int k, int r);

    std::map<std::pair<int, int>, std::vector<std::uint8_t>> matrices_;
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> encodeTables_;
};

}  // namespace quenlix::pool
