#pragma once
// Where each oligo of a pool sits: data oligos, the redundancy oligos of
// the Reed-Solomon codewords across them, and the header oligos.
//
// The file is cut into payloads of P bytes (the last one padded with zero
// bytes), the data oligos. They go in stripes of at most kStripeCodewords
// codewords; within a stripe, data oligo j belongs to codeword j mod C, so
// a run of lost neighbours spreads over all C codewords of its stripe.
// Each codeword of k data oligos gets ceil(k * redundancy / 100)
// redundancy oligos, with k plus those at most 255 (the limit of a code
// over GF(2^8)).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pool/PoolFormat.h"

namespace quenlix::pool {

inline constexpr int kStripeCodewords = 32;
inline constexpr int kMaxCodeword = 255;
inline constexpr int kHeaderCopies = 3;
inline constexpr int kFormatVersion = 1;

struct Stripe {
    std::uint64_t firstData = 0;     // index of its first data oligo in the file
    std::uint32_t dataCount = 0;     // data oligos in the stripe
    std::uint32_t codewords = 0;     // C
    std::uint32_t baseAddress = 0;   // address of its first data oligo
    std::uint32_t oligoCount = 0;    // data and redundancy oligos
};

class PoolGeometry {
public:
    PoolGeometry(std::uint64_t fileBytes, int payloadBytes, int redundancyPercent);

    std::uint64_t DataOligos() const { return dataOligos_; }
    std::uint64_t TotalOligos() const { return totalOligos_; }  // data and redundancy, no headers
    std::size_t StripeCount() const { return stripes_.size(); }
    const Stripe& StripeAt(std::size_t s) const { return stripes_[s]; }
    int MaxDataPerCodeword() const { return maxData_; }

    // Data oligos and redundancy oligos of codeword c of a stripe.
    std::uint32_t CodewordData(const Stripe& stripe, std::uint32_t c) const;
    std::uint32_t CodewordParity(const Stripe& stripe, std::uint32_t c) const;
    // Address of the q-th redundancy oligo of codeword c.
    std::uint32_t ParityAddress(const Stripe& stripe, std::uint32_t c, std::uint32_t q) const;
    // Address of the row-th data oligo of codeword c.
    static std::uint32_t DataAddress(const Stripe& stripe, std::uint32_t c, std::uint32_t row) {
        return stripe.baseAddress + row * stripe.codewords + c;
    }

private:
    std::uint32_t ParityFor(std::uint32_t data) const;

    int payloadBytes_;
    int redundancy_;
    int maxData_ = 0;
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
};

std::vector<std::uint8_t> SerializeHeader(const PoolHeader& header);
// The header bytes' total length, from the first two bytes; 0 if too short.
std::size_t HeaderBytesLength(const std::uint8_t* firstOligoPayload);
// Throws std::runtime_error for bytes that are no header of this version.
PoolHeader ParseHeader(const std::vector<std::uint8_t>& bytes);

// Header oligos: distinct ones, and the address of copy `copy` of oligo j.
int HeaderOligoCount(std::size_t headerBytes, int payloadBytes);
std::uint32_t HeaderAddress(int headerOligos, int j, int copy);

}  // namespace quenlix::pool
