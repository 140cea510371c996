#pragma once
// Where each oligo of a pool sits: data oligos, the redundancy oligos of
// the Reed-Solomon codewords across them, and the header oligos.
//
// The file is cut into payloads of P bytes (the last one padded with zero
// bytes), the data oligos. They go in stripes of kStripeRows to twice as
// many rows (a file of fewer data oligos is one stripe of fewer rows).
// A stripe of K data oligos in C rows of k positions (k = ceil(K / C))
// puts data oligo j at row j mod C, position j div C, so neighbours in the
// file lie in different rows; positions past the last data oligo are
// virtual zero bytes, never written. Every row is a Reed-Solomon codeword
// of k data and r redundancy positions (k + r <= 255, the limit of a code
// over GF(2^8)). Stripes of many rows add m = 1 column row: at each of the
// k + r positions a codeword down the column, C data and m redundancy
// oligos. A row with more losses than r is then rebuilt across the columns,
// position by position, and a row that columns helped may in turn rebuild
// others: a stripe comes back unless losses cluster in one spot of rows and
// columns at once.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pool/PoolFormat.h"

namespace quenlix::pool {

inline constexpr int kStripeRows = 32;
inline constexpr std::uint32_t kMinRowParity = 2;
inline constexpr std::uint64_t kMinColumnRowData = 64;
inline constexpr int kMaxCodeword = 255;
// Version 1: every header piece written three times. Version 2 (written
// now): two copies of every piece and of two Reed-Solomon parity pieces
// across them, each piece with a check of its own, the header bytes with
// a CRC-32 of theirs.
inline constexpr int kHeaderCopies = 3;  // the most copies of a piece, in any version
inline constexpr int kFormatVersion = 2;
inline constexpr int kHeaderCopiesV2 = 2;
inline constexpr int kHeaderParityPieces = 2;
inline constexpr int kPieceCheckBytes = 2;
inline constexpr int kProfileIllumina = 0;
inline constexpr int kProfileNanopore = 1;  // the plain body carried by the inner code for indels
int HeaderCopiesOf(int version);
inline constexpr std::uint32_t kVirtual = UINT32_MAX;  // a position that holds zero bytes, not an oligo

struct Stripe {
    std::uint64_t firstData = 0;     // index of its first data oligo in the file
    std::uint32_t dataCount = 0;     // K
    std::uint32_t rows = 0;          // C
    std::uint32_t rowData = 0;       // k
    std::uint32_t rowParity = 0;     // r
    std::uint32_t columnParity = 0;  // m, 0 or 1
    std::uint32_t baseAddress = 0;   // address of its first data oligo
    std::uint32_t oligoCount = 0;    // all its oligos, data and redundancy
    std::uint32_t rowLength() const { return rowData + rowParity; }
    std::uint32_t allRows() const { return rows + columnParity; }
};

class PoolGeometry {
public:
    PoolGeometry(std::uint64_t fileBytes, int payloadBytes, int redundancyPercent);

    std::uint64_t DataOligos() const { return dataOligos_; }
    std::uint64_t TotalOligos() const { return totalOligos_; }  // data and redundancy, no headers
    // The same without laying out the stripes: for the limits on a file's
    // size, which try many sizes of file.
    static std::uint64_t TotalOligosOf(std::uint64_t fileBytes, int payloadBytes, int redundancyPercent);
    std::size_t StripeCount() const { return stripes_.size(); }
    const Stripe& StripeAt(std::size_t s) const { return stripes_[s]; }

    // The address of the oligo at a row and position of a stripe, or
    // kVirtual. Rows 0..C-1 are data rows, row C the column row.
    static std::uint32_t AddressAt(const Stripe& stripe, std::uint32_t row, std::uint32_t position);

    // The shape of a stripe of `dataCount` data oligos.
    static Stripe ShapeFor(std::uint32_t dataCount, int redundancyPercent);

private:
    int redundancy_;
    std::uint64_t dataOligos_ = 0;
    std::uint64_t totalOligos_ = 0;
    std::vector<Stripe> stripes_;
};

// What the header oligos record.
struct PoolHeader {
    int version = kFormatVersion;
    int length = 150;
    int redundancyPercent = 10;
    Screen screen;
    int addressBits = 8;
    std::uint64_t poolId = 0;
    std::uint64_t fileBytes = 0;
    std::uint64_t totalOligos = 0;
    std::array<std::uint8_t, 32> digest{};  // SHA-256 of the file
    int forwardPrimerLength = 0;
    int reversePrimerLength = 0;
    std::string name;                        // the final path component only
    // Version 2 on: the body's profile (0: the plain bodies of version 1).
    int profile = kProfileIllumina;
    // Version 2 on: payload bytes of a data oligo; 0 before (the header's own).
    int dataPayloadBytes = 0;
};

std::vector<std::uint8_t> SerializeHeader(const PoolHeader& header);
// The header bytes' total length, from the first two bytes; 0 if too short.
std::size_t HeaderBytesLength(const std::uint8_t* firstOligoPayload);
// Throws std::runtime_error for bytes that are no header of this version.
PoolHeader ParseHeader(const std::vector<std::uint8_t>& bytes);

// Header oligos: distinct ones, and the address of copy `copy` of oligo j.
int HeaderOligoCount(std::size_t headerBytes, int payloadBytes);
std::uint32_t HeaderAddress(int headerOligos, int j, int copy);

// Version 2's pieces: the header bytes cut into slices of P - 2 bytes (the
// last padded with zero bytes), two Reed-Solomon parity slices across them
// (ISA-L's Cauchy code, k = the slices, r = 2), each slice followed by its
// piece check: the low 16 bits of zlib's crc32 over the piece's index, the
// piece count (one byte each) and the slice, big-endian.
int HeaderSliceBytes(int payloadBytes);
int HeaderPieceCountV2(std::size_t headerBytes, int payloadBytes);  // slices and parity
bool PieceCheckHolds(const std::vector<std::uint8_t>& payload, int piece, int pieces);
void SealPiece(std::vector<std::uint8_t>& payload, int piece, int pieces);

// The payload bytes of the pool's data oligos: what a version 2 header
// records, else those of a body of the header's length.
int DataPayloadBytes(const PoolHeader& header);
// Whether a header's parts agree: its oligo count follows from its file
// size, redundancy and data payload, its address width from that count.
bool HeaderHoldsTogether(const PoolHeader& header);

// The payloads of the distinct header oligos, piece j at index j, for the
// header's version.
std::vector<std::vector<std::uint8_t>> HeaderPayloads(const PoolHeader& header, int payloadBytes);

}  // namespace quenlix::pool
