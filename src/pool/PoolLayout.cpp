#include "pool/PoolLayout.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "pool/ErasureCode.h"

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
    std::size_t Left() const { return bytes_.size() - position_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

}  // namespace

// Rows of at most 255 positions. A stripe of enough data has at least
// kStripeRows rows of at least kMinColumnRowData data positions and one
// column row, paid for out of the row redundancy so that the stripe keeps
// to the share asked: (C + 1)(k + r) <= (1 + R/100) C k, with r >=
// kMinRowParity. Less data, or too little redundancy for a column row,
// gives plain rows with r = ceil(R k / 100). (Simulated erasures at 7 %
// of a stripe: 33 rows of 101 positions with 6 redundancy each failed 15 %
// of the time, 14 plain rows of 239 with 22 failed 70 %; at 6 %, 33 rows
// of 110 with 7 never failed in 200, 33 rows of 36 with 2 failed 43 %,
// 5 plain rows of 236 with 22 failed 11 %.)
Stripe PoolGeometry::ShapeFor(std::uint32_t dataCount, int redundancyPercent) {
    Stripe stripe;
    stripe.dataCount = dataCount;
    if (dataCount == 0) return stripe;
    const auto percent = static_cast<std::uint64_t>(redundancyPercent);
    auto finish = [&](std::uint32_t rows, std::uint32_t r, std::uint32_t m) {
        stripe.rows = rows;
        stripe.rowData = (dataCount + rows - 1) / rows;
        stripe.rowParity = r;
        stripe.columnParity = m;
        stripe.oligoCount = dataCount + r * rows + m * stripe.rowLength();
        return stripe;
    };
    if (percent > 0) {
        for (std::uint32_t rows = std::max<std::uint32_t>(kStripeRows, (dataCount + kMaxCodeword - 1) / kMaxCodeword);
             rows <= 2 * kStripeRows + 2; ++rows) {
            const std::uint64_t k = (dataCount + rows - 1) / rows;
            const std::uint64_t budget = (100 + percent) * rows * k / (100 * (rows + 1));
            // More rows only shorten the rows further; and short rows with
            // a column row fare worse than plain rows.
            if (k < kMinColumnRowData || budget < k + kMinRowParity) break;
            if (budget <= kMaxCodeword) return finish(rows, static_cast<std::uint32_t>(budget - k), 1);
        }
    }
    for (std::uint32_t rows = (dataCount + kMaxCodeword - 1) / kMaxCodeword;; ++rows) {
        const std::uint32_t k = (dataCount + rows - 1) / rows;
        const auto r = static_cast<std::uint32_t>((k * percent + 99) / 100);
        if (k + r <= kMaxCodeword) return finish(rows, r, 0);
    }
}

namespace {

// How a file's D data oligos are cut into S stripes: stripe s holds
// floor(D (s + 1) / S) - floor(D s / S) of them, which is always the
// quotient q = floor(D / S) or q + 1, so two shapes describe every stripe.
struct StripeSplit {
    std::uint64_t dataOligos = 0;
    std::uint64_t stripes = 0;
    Stripe small, large;  // the shapes of q and of q + 1 data oligos
};

StripeSplit SplitIntoStripes(std::uint64_t fileBytes, int payloadBytes, int redundancyPercent) {
    StripeSplit split;
    split.dataOligos = (fileBytes + static_cast<std::uint64_t>(payloadBytes) - 1) / static_cast<std::uint64_t>(payloadBytes);
    // A full stripe: kStripeRows rows of the most data positions that fit.
    std::uint32_t fullRow = kMaxCodeword;
    while (fullRow > 1 && PoolGeometry::ShapeFor(fullRow * kStripeRows, redundancyPercent).rows > kStripeRows) --fullRow;
    // The data spread evenly over the stripes, so that none is a small
    // remainder with weak codewords: each holds one to two full stripes.
    const std::uint64_t perStripe = static_cast<std::uint64_t>(fullRow) * kStripeRows;
    split.stripes = split.dataOligos == 0 ? 0 : std::max<std::uint64_t>(1, split.dataOligos / perStripe);
    if (split.stripes == 0) return split;
    const std::uint64_t quotient = split.dataOligos / split.stripes;
    split.small = PoolGeometry::ShapeFor(static_cast<std::uint32_t>(quotient), redundancyPercent);
    split.large = PoolGeometry::ShapeFor(static_cast<std::uint32_t>(quotient + 1), redundancyPercent);
    return split;
}

}  // namespace

PoolGeometry::PoolGeometry(std::uint64_t fileBytes, int payloadBytes, int redundancyPercent)
    : redundancy_(redundancyPercent) {
    const StripeSplit split = SplitIntoStripes(fileBytes, payloadBytes, redundancyPercent);
    (void)redundancy_;
    dataOligos_ = split.dataOligos;
    stripes_.reserve(static_cast<std::size_t>(split.stripes));
    std::uint64_t address = 0, first = 0;
    for (std::uint64_t s = 0; s < split.stripes; ++s) {
        const std::uint64_t count = dataOligos_ * (s + 1) / split.stripes - first;
        Stripe stripe = count == split.small.dataCount ? split.small : split.large;
        stripe.firstData = first;
        stripe.baseAddress = static_cast<std::uint32_t>(std::min<std::uint64_t>(address, UINT32_MAX));
        address += stripe.oligoCount;
        first += count;
        stripes_.push_back(stripe);
    }
    totalOligos_ = address;
}

// The stripes of q + 1 data oligos are as many as the remainder of D / S.
std::uint64_t PoolGeometry::TotalOligosOf(std::uint64_t fileBytes, int payloadBytes, int redundancyPercent) {
    const StripeSplit split = SplitIntoStripes(fileBytes, payloadBytes, redundancyPercent);
    if (split.stripes == 0) return 0;
    const std::uint64_t large = split.dataOligos % split.stripes;
    return (split.stripes - large) * split.small.oligoCount + large * split.large.oligoCount;
}

// Addresses within a stripe: its data oligos in file order, then the row
// redundancy position by position (all rows' first redundancy oligo, then
// all rows' second, ...), then the column row position by position.
std::uint32_t PoolGeometry::AddressAt(const Stripe& stripe, std::uint32_t row, std::uint32_t position) {
    if (row >= stripe.rows) {
        return stripe.baseAddress + stripe.dataCount + stripe.rowParity * stripe.rows +
               (row - stripe.rows) * stripe.rowLength() + position;
    }
    if (position >= stripe.rowData) {
        return stripe.baseAddress + stripe.dataCount + (position - stripe.rowData) * stripe.rows + row;
    }
    const std::uint32_t j = position * stripe.rows + row;
    return j < stripe.dataCount ? stripe.baseAddress + j : kVirtual;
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
    if (header.version >= 2) {
        PutBig(out, static_cast<std::uint64_t>(header.profile), 1);
        PutBig(out, static_cast<std::uint64_t>(header.dataPayloadBytes), 1);
        PutBig(out, 0, 4);  // the CRC-32, below
    }
    out[0] = static_cast<std::uint8_t>(out.size() >> 8);
    out[1] = static_cast<std::uint8_t>(out.size());
    if (header.version >= 2) {
        const std::size_t covered = out.size() - 4;
        const auto crc = static_cast<std::uint32_t>(crc32(0L, out.data(), static_cast<uInt>(covered)));
        for (int i = 0; i < 4; ++i) out[covered + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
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
    if (header.version < 1 || header.version > kFormatVersion) {
        throw std::runtime_error("the pool is of format version " + std::to_string(header.version) +
                                 ", this program reads versions 1 to " + std::to_string(kFormatVersion));
    }
    if (header.version >= 2) {
        if (bytes.size() < 4) throw std::runtime_error("the header's length does not match its bytes");
        const std::size_t covered = bytes.size() - 4;
        std::uint32_t recorded = 0;
        for (std::size_t i = covered; i < bytes.size(); ++i) recorded = (recorded << 8) | bytes[i];
        if (static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(covered))) != recorded) {
            throw std::runtime_error("the header's bytes do not hold their CRC-32");
        }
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
    int widestAddress = kHeaderAddressBits;
    if (header.version >= 2) {
        header.profile = static_cast<int>(in.Big(1));
        header.dataPayloadBytes = static_cast<int>(in.Big(1));
        in.Big(4);  // the CRC-32, checked above
        if (header.profile != kProfileIllumina && header.profile != kProfileNanopore) {
            throw std::runtime_error("the pool's bodies are of profile " + std::to_string(header.profile) +
                                     ", which this program does not read");
        }
        widestAddress = kWidestDataAddressBits;
        if (in.Left() != 0) throw std::runtime_error("the header's length does not match its bytes");
    }
    if (header.length < kMinLength || header.length > kMaxLength || header.addressBits < 8 ||
        header.addressBits > widestAddress) {
        throw std::runtime_error("the header holds parameters out of range");
    }
    return header;
}

int HeaderOligoCount(std::size_t headerBytes, int payloadBytes) {
    return static_cast<int>((headerBytes + static_cast<std::size_t>(payloadBytes) - 1) / static_cast<std::size_t>(payloadBytes));
}

int DataPayloadBytes(const PoolHeader& header) {
    return header.version >= 2 && header.dataPayloadBytes > 0 ? header.dataPayloadBytes : PayloadBytesFor(header.length);
}

bool HeaderHoldsTogether(const PoolHeader& header) {
    const int p = DataPayloadBytes(header);
    const OligoLayout layout = DataLayout(header.length, header.totalOligos);
    if (p != layout.payloadBytes || header.addressBits != layout.addressBits) return false;
    // A size beyond what its oligos hold is no pool's (and no geometry
    // worth laying out).
    if (header.fileBytes > header.totalOligos * static_cast<std::uint64_t>(p)) return false;
    return PoolGeometry(header.fileBytes, p, header.redundancyPercent).TotalOligos() == header.totalOligos;
}

int HeaderCopiesOf(int version) { return version >= 2 ? kHeaderCopiesV2 : kHeaderCopies; }

int HeaderSliceBytes(int payloadBytes) { return payloadBytes - kPieceCheckBytes; }

int HeaderPieceCountV2(std::size_t headerBytes, int payloadBytes) {
    return HeaderOligoCount(headerBytes, HeaderSliceBytes(payloadBytes)) + kHeaderParityPieces;
}

namespace {

std::uint32_t PieceCheck(const std::uint8_t* slice, std::size_t sliceBytes, int piece, int pieces) {
    const std::uint8_t place[2] = {static_cast<std::uint8_t>(piece), static_cast<std::uint8_t>(pieces)};
    uLong crc = crc32(0L, place, 2);
    crc = crc32(crc, slice, static_cast<uInt>(sliceBytes));
    return static_cast<std::uint32_t>(crc) & 0xFFFF;
}

}  // namespace

bool PieceCheckHolds(const std::vector<std::uint8_t>& payload, int piece, int pieces) {
    if (payload.size() <= static_cast<std::size_t>(kPieceCheckBytes)) return false;
    const std::size_t slice = payload.size() - kPieceCheckBytes;
    const std::uint32_t recorded = (std::uint32_t{payload[slice]} << 8) | payload[slice + 1];
    return PieceCheck(payload.data(), slice, piece, pieces) == recorded;
}

void SealPiece(std::vector<std::uint8_t>& payload, int piece, int pieces) {
    const std::size_t slice = payload.size() - kPieceCheckBytes;
    const std::uint32_t check = PieceCheck(payload.data(), slice, piece, pieces);
    payload[slice] = static_cast<std::uint8_t>(check >> 8);
    payload[slice + 1] = static_cast<std::uint8_t>(check);
}

std::vector<std::vector<std::uint8_t>> HeaderPayloads(const PoolHeader& header, int payloadBytes) {
    std::vector<std::uint8_t> bytes = SerializeHeader(header);
    const auto p = static_cast<std::size_t>(payloadBytes);
    std::vector<std::vector<std::uint8_t>> payloads;
    if (header.version < 2) {
        const int pieces = HeaderOligoCount(bytes.size(), payloadBytes);
        bytes.resize(static_cast<std::size_t>(pieces) * p, 0);
        for (int j = 0; j < pieces; ++j) payloads.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(j * p), bytes.begin() + static_cast<std::ptrdiff_t>((j + 1) * p));
        return payloads;
    }
    const int sliceBytes = HeaderSliceBytes(payloadBytes);
    const int slices = HeaderOligoCount(bytes.size(), sliceBytes);
    const int pieces = slices + kHeaderParityPieces;
    bytes.resize(static_cast<std::size_t>(slices * sliceBytes), 0);
    payloads.assign(static_cast<std::size_t>(pieces), std::vector<std::uint8_t>(p, 0));
    std::vector<std::uint8_t*> pointers;
    for (int j = 0; j < pieces; ++j) {
        if (j < slices) std::copy_n(bytes.begin() + j * sliceBytes, sliceBytes, payloads[static_cast<std::size_t>(j)].begin());
        pointers.push_back(payloads[static_cast<std::size_t>(j)].data());
    }
    ErasureCode code;
    code.Encode(slices, kHeaderParityPieces, sliceBytes, pointers.data(), pointers.data() + slices);
    for (int j = 0; j < pieces; ++j) SealPiece(payloads[static_cast<std::size_t>(j)], j, pieces);
    return payloads;
}

// Header oligos count down from the top of the widest address space; the
// copies of one oligo are kept apart by the whole set.
std::uint32_t HeaderAddress(int headerOligos, int j, int copy) {
    return ((std::uint32_t{1} << kHeaderAddressBits) - 1) - static_cast<std::uint32_t>(copy * headerOligos + j);
}

}  // namespace quenlix::pool
