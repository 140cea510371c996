#include "pool/PoolLayout.h"

#include <algorithm>
#include <stdexcept>

namespace quenlix::pool {

namespace {

void PutBig(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

class ByteCursor {
public:
    explicit ByteCursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t Big(int count) {
        if (position_ + static_cast<std::size_t>(count) > bytes_.size()) throw std::runtime_error("the header is cut short");
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 8) | bytes_[position_++];
        return value;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

}  // namespace

PoolGeometry::PoolGeometry(std::uint64_t fileBytes, int payloadBytes, int redundancyPercent)
    : payloadBytes_(payloadBytes), redundancy_(redundancyPercent) {
    maxData_ = kMaxCodeword;
    while (maxData_ > 1 && maxData_ + static_cast<int>(ParityFor(static_cast<std::uint32_t>(maxData_))) > kMaxCodeword) {
        --maxData_;
    }
    dataOligos_ = (fileBytes + static_cast<std::uint64_t>(payloadBytes) - 1) / static_cast<std::uint64_t>(payloadBytes);
    const std::uint64_t perStripe = static_cast<std::uint64_t>(maxData_) * kStripeCodewords;
    std::uint64_t address = 0;
    for (std::uint64_t first = 0; first < dataOligos_; first += perStripe) {
        Stripe stripe;
        stripe.firstData = first;
        stripe.dataCount = static_cast<std::uint32_t>(std::min(perStripe, dataOligos_ - first));
        stripe.codewords = (stripe.dataCount + static_cast<std::uint32_t>(maxData_) - 1) / static_cast<std::uint32_t>(maxData_);
        stripe.baseAddress = static_cast<std::uint32_t>(std::min<std::uint64_t>(address, UINT32_MAX));
        std::uint64_t parity = 0;
        for (std::uint32_t c = 0; c < stripe.codewords; ++c) parity += CodewordParity(stripe, c);
        stripe.oligoCount = static_cast<std::uint32_t>(stripe.dataCount + parity);
        address += stripe.oligoCount;
        stripes_.push_back(stripe);
    }
    totalOligos_ = address;
}

std::uint32_t PoolGeometry::ParityFor(std::uint32_t data) const {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(data) * static_cast<std::uint64_t>(redundancy_) + 99) / 100);
}

std::uint32_t PoolGeometry::CodewordData(const Stripe& stripe, std::uint32_t c) const {
    return (stripe.dataCount - c + stripe.codewords - 1) / stripe.codewords;
}

std::uint32_t PoolGeometry::CodewordParity(const Stripe& stripe, std::uint32_t c) const {
    return ParityFor(CodewordData(stripe, c));
}

// Redundancy oligos follow the stripe's data row by row: first row q = 0 of
// every codeword that has one, then q = 1, and so on. Codewords are in
// falling order of size, so row q holds codewords 0 .. n_q - 1.
std::uint32_t PoolGeometry::ParityAddress(const Stripe& stripe, std::uint32_t c, std::uint32_t q) const {
    std::uint32_t address = stripe.baseAddress + stripe.dataCount;
    for (std::uint32_t row = 0; row < q; ++row) {
        std::uint32_t inRow = 0;
        while (inRow < stripe.codewords && CodewordParity(stripe, inRow) > row) ++inRow;
        address += inRow;
    }
    return address + c;
}

std::vector<std::uint8_t> SerializeHeader(const PoolHeader& header) {
    std::vector<std::uint8_t> out;
    PutBig(out, 0, 2);  // total length, filled in below
    PutBig(out, static_cast<std::uint64_t>(header.version), 1);
    PutBig(out, static_cast<std::uint64_t>(header.length), 2);
    PutBig(out, static_cast<std::uint64_t>(header.redundancyPercent), 1);
    PutBig(out, static_cast<std::uint64_t>(header.screen.gcLowPercent), 1);
    PutBig(out, static_cast<std::uint64_t>(header.screen.gcHighPercent), 1);
    PutBig(out, static_cast<std::uint64_t>(header.screen.maxRun), 1);
    PutBig(out, static_cast<std::uint64_t>(header.addressBits), 1);
    PutBig(out, header.poolId, 8);
    PutBig(out, header.fileBytes, 8);
    PutBig(out, header.totalOligos, 4);
    out.insert(out.end(), header.digest.begin(), header.digest.end());
    PutBig(out, static_cast<std::uint64_t>(header.forwardPrimerLength), 1);
    PutBig(out, static_cast<std::uint64_t>(header.reversePrimerLength), 1);
    const std::size_t nameLength = std::min<std::size_t>(header.name.size(), 255);
    PutBig(out, nameLength, 1);
    out.insert(out.end(), header.name.begin(), header.name.begin() + static_cast<std::ptrdiff_t>(nameLength));
    out[0] = static_cast<std::uint8_t>(out.size() >> 8);
    out[1] = static_cast<std::uint8_t>(out.size());
    return out;
}

std::size_t HeaderBytesLength(const std::uint8_t* firstOligoPayload) {
    return (static_cast<std::size_t>(firstOligoPayload[0]) << 8) | firstOligoPayload[1];
}

PoolHeader ParseHeader(const std::vector<std::uint8_t>& bytes) {
    ByteCursor in(bytes);
    PoolHeader header;
    const std::uint64_t total = in.Big(2);
    if (total != bytes.size()) throw std::runtime_error("the header's length does not match its bytes");
    header.version = static_cast<int>(in.Big(1));
    if (header.version != kFormatVersion) {
        throw std::runtime_error("the pool is of format version " + std::to_string(header.version) +
                                 ", this program reads version " + std::to_string(kFormatVersion));
    }
    header.length = static_cast<int>(in.Big(2));
    header.redundancyPercent = static_cast<int>(in.Big(1));
    header.screen.gcLowPercent = static_cast<int>(in.Big(1));
    header.screen.gcHighPercent = static_cast<int>(in.Big(1));
    header.screen.maxRun = static_cast<int>(in.Big(1));
    header.addressBits = static_cast<int>(in.Big(1));
    header.poolId = in.Big(8);
    header.fileBytes = in.Big(8);
    header.totalOligos = in.Big(4);
    for (std::uint8_t& byte : header.digest) byte = static_cast<std::uint8_t>(in.Big(1));
    header.forwardPrimerLength = static_cast<int>(in.Big(1));
    header.reversePrimerLength = static_cast<int>(in.Big(1));
    const auto nameLength = static_cast<std::size_t>(in.Big(1));
    for (std::size_t i = 0; i < nameLength; ++i) header.name.push_back(static_cast<char>(in.Big(1)));
    if (header.length < kMinLength || header.length > kMaxLength || header.addressBits < 8 ||
        header.addressBits > kHeaderAddressBits) {
        throw std::runtime_error("the header holds parameters out of range");
    }
    return header;
}

int HeaderOligoCount(std::size_t headerBytes, int payloadBytes) {
    return static_cast<int>((headerBytes + static_cast<std::size_t>(payloadBytes) - 1) / static_cast<std::size_t>(payloadBytes));
}

// Header oligos count down from the top of the widest address space; the
// copies of one oligo are kept apart by the whole set.
std::uint32_t HeaderAddress(int headerOligos, int j, int copy) {
    return ((std::uint32_t{1} << kHeaderAddressBits) - 1) - static_cast<std::uint32_t>(copy * headerOligos + j);
}

}  // namespace quenlix::pool
