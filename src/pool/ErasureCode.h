#pragma once
// Reed-Solomon erasure coding over GF(2^8) with Intel ISA-L: a codeword of
// k data fragments and r redundancy fragments (k + r <= 255), from any k
// of which the data are rebuilt. The generator is ISA-L's Cauchy matrix
// (identity over the data, 1 / (i XOR j) below), so any k rows invert.
//
// Fragments here are short (an oligo's payload, some 33 bytes), and ISA-L
// hands a call whose fragments are shorter than its vector routine's width
// to its byte-at-a-time routine: on a processor with AVX-512 everything
// under 64 bytes, some 200 times slower. So the short calls go to the
// narrower vector routines that take them, and codewords of one shape are
// best coded together (EncodeMany), laid side by side so that one call
// covers them all. Results are the same bytes whichever routine runs.
//
// An ErasureCode keeps the tables it made (per shape, and per pattern of
// erasures) for the calls that follow: use one per thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace quenlix::pool {

// Any matrix over the same field, through ISA-L's vector routines: the
// tables (32 bytes an entry) of a `rows` x k matrix (row by row), then
// products[i] = sum_j matrix[i][j] * data[j], byte by byte over `length`.
void MakeRowTables(int k, int rows, const std::uint8_t* matrix, std::uint8_t* tables);
void MultiplyRows(int length, int k, int rows, const std::uint8_t* tables, const std::uint8_t* const* data,
                  std::uint8_t* const* products);

class ErasureCode {
public:
    // The tables kept for patterns of erasures take at most about
    // `decodingBytes` (all are dropped when the next would pass it). The
    // default holds every pattern of one stripe's trials (a few hundred of
    // a few kilobytes), little beside the reads.
    static constexpr std::size_t kDecodingBytes = std::size_t{4} << 20;
    explicit ErasureCode(std::size_t decodingBytes = kDecodingBytes) : mostDecodingBytes_(decodingBytes) {}

    // Fills `parity` (r pointers to `length` bytes) from `data` (k pointers).
    void Encode(int k, int r, int length, std::uint8_t* const* data, std::uint8_t* const* parity);

    // `count` codewords of one shape: codeword c's data fragments are
    // data[c * k] .. data[c * k + k - 1], its redundancy parity[c * r] ..
    // parity[c * r + r - 1]. The same bytes as `count` calls of Encode.
    void EncodeMany(int k, int r, int length, std::size_t count, const std::uint8_t* const* data,
                    std::uint8_t* const* parity);

    // `fragments` holds k + r pointers, data first; `present` says which
    // hold what was encoded. Rebuilds the missing data fragments in place.
    // Returns false (and leaves them) when fewer than k are present.
    bool Recover(int k, int r, int length, std::uint8_t* const* fragments, const std::vector<bool>& present);

private:
    // What rebuilds one pattern of erasures: the kept data and the chosen
    // redundancy fragments in, the missing data out.
    struct Decoding {
        std::vector<int> kept, parity, missing;
        std::vector<std::uint8_t> tables;
    };

    const std::vector<std::uint8_t>& Matrix(int k, int r);
    const std::vector<std::uint8_t>& EncodeTables(int k, int r);
    const Decoding& DecodingFor(int k, int r, const std::vector<bool>& present);

    std::map<std::pair<int, int>, std::vector<std::uint8_t>> matrices_;
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> encodeTables_;
    // Keys of equal length first, then byte by byte. (Not std::vector's own
    // operator<: g++ 12 at -O3 reads its inlined memcmp as unbounded and
    // warns, -Wstringop-overread.)
    struct KeyOrder {
        bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
            if (a.size() != b.size()) return a.size() < b.size();
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i] != b[i]) return a[i] < b[i];
            }
            return false;
        }
    };
    // Keyed by k, r and the present flags; bounded by kDecodingBytes.
    std::map<std::vector<std::uint8_t>, Decoding, KeyOrder> decodings_;
    std::size_t mostDecodingBytes_;
    std::size_t decodingBytes_ = 0;
    std::vector<std::uint8_t> key_;
    std::vector<std::uint8_t> side_;  // EncodeMany's fragments side by side
    std::vector<std::uint8_t*> sidePointers_;
    std::vector<std::uint8_t*> sources_, outputs_;
};

}  // namespace quenlix::pool
