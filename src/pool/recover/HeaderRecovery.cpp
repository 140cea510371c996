#include "pool/recover/HeaderRecovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "pool/HeaderChoice.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"
#include "pool/recover/AddressVote.h"

namespace quenlix::pool {

namespace {

using namespace recover;

constexpr std::uint32_t kHeaderRange = 4096;  // header addresses lie this close to the top

// Payloads in the order std::less gives vectors of one length (by their
// bytes), written out: g++ 12 at -O3 warns falsely (stringop-overread)
// about std::less on vectors of bytes.
struct PayloadOrder {
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        if (a.size() != b.size() || a.empty()) {
            return a.size() < b.size();
        }
        return std::memcmp(a.data(), b.data(), a.size()) < 0;
    }
};

std::string HexOf(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint64_t PoolIdIn(const std::vector<std::uint8_t>& piece) {
    std::uint64_t id = 0;
    for (int i = 10; i < 18 && i < static_cast<int>(piece.size()); ++i) id = (id << 8) | piece[static_cast<std::size_t>(i)];
    return id;
}

// Whether a header payload at `belowTop` addresses under the top one is a
// copy of a first piece of a pool of `length`-letter bodies: its version is
// one recover reads, its body length is `length`, its length field gives
// the piece count whose copies lie there, and (version 2) its piece check
// holds for that count.
bool IsFirstPiece(const std::vector<std::uint8_t>& payload, std::uint32_t belowTop, int length) {
    if (payload.size() < 18) return false;
    const std::size_t bytes = HeaderBytesLength(payload.data());
    if (bytes < 18) return false;
    const int version = payload[2];
    const int bodyLength = (payload[3] << 8) | payload[4];
    if (version < 1 || version > 2 || bodyLength != length) return false;
    const int payloadBytes = static_cast<int>(payload.size());
    // Version 1: the pieces follow the header bytes P at a time, three copies
    // each; version 2: slices of P - 2 bytes and two parity pieces, two copies
    // each, and a piece check that names the piece and the count.
    const std::size_t pieces = version == 1 ? (bytes + payload.size() - 1) / payload.size()
                                            : static_cast<std::size_t>(HeaderPieceCountV2(bytes, payloadBytes));
    const std::size_t copies = static_cast<std::size_t>(HeaderCopiesOf(version));
    if (pieces == 0 || belowTop % pieces != 0 || belowTop / pieces >= copies) return false;
    return version == 1 || PieceCheckHolds(payload, 0, static_cast<int>(pieces));
}

// "ID: N header reads, ..." for the pools the reads hold.
std::string PoolList(const std::map<std::uint64_t, std::uint32_t>& ids) {
    std::string list;
    for (const auto& [id, count] : ids) list += (list.empty() ? "" : ", ") + HexOf(id) + ": " + std::to_string(count) + " header reads";
    return list;
}

// A read of the body length whose reading in one orientation names a
// header address, its check holding or not.
struct HeaderLikeRead {
    std::uint32_t address;
    int seed;
    std::uint32_t check;                // the check its tail carries
    std::vector<std::uint8_t> payload;  // unscrambled
    std::vector<std::uint8_t> body;     // packed, in the orientation that names the address
};

// What the reads of the body length at a header address show: the seed
// and check most of them carry, and the plurality of their letters, which
// the reads one letter short or long are aligned to.
struct HeaderAddressReads {
    int seed;
    std::uint32_t check;
    Letters letters;
};

// The reads of each header address for the votes of the pieces: those of
// the seed most of them carry (a read whose seed letters err unscrambles
// to noise).
void GatherHeaderVotes(std::vector<HeaderLikeRead>& reads, int length, HeaderPayloadsByAddress& votes,
                       std::map<std::uint32_t, HeaderAddressReads>& shown) {
    std::stable_sort(reads.begin(), reads.end(), [](const HeaderLikeRead& x, const HeaderLikeRead& y) {
        return x.address != y.address ? x.address < y.address : x.seed < y.seed;
    });
    for (std::size_t i = 0, j = 0; i < reads.size(); i = j) {
        std::size_t bestFirst = i, bestCount = 0;
        for (std::size_t k = i; k < reads.size() && reads[k].address == reads[i].address;) {
            std::size_t end = k;
            while (end < reads.size() && reads[end].address == reads[k].address && reads[end].seed == reads[k].seed) ++end;
            if (end - k > bestCount) {
                bestFirst = k;
                bestCount = end - k;
            }
            k = end;
            j = end;
        }
        std::map<std::uint32_t, std::uint32_t> carried;
        std::vector<std::vector<std::uint8_t>>& ballots = votes[reads[i].address];
        std::vector<Letters> letters;
        for (std::size_t k = bestFirst; k < bestFirst + bestCount; ++k) {
            ++carried[reads[k].check];
            ballots.push_back(std::move(reads[k].payload));
            letters.emplace_back(static_cast<std::size_t>(length));
            UnpackLetters(reads[k].body.data(), length, letters.back().data());
        }
        HeaderAddressReads& at = shown[reads[i].address];
        at.seed = reads[bestFirst].seed;
        at.check = std::max_element(carried.begin(), carried.end(), [](const auto& x, const auto& y) { return x.second < y.second; })->first;
        at.letters.resize(static_cast<std::size_t>(length));
        Consensus(letters, length, at.letters.data());
    }
}

// Reads one letter short or long whose seed and address, read from their
// two ends, name a header address that reads of the body length showed:
// aligned to those reads' letters as the data votes align theirs (the
// letter a read lacks taken from them) and unscrambled.
class IndelHeaderReader {
public:
    IndelHeaderReader(const Scrambler& scrambler, const std::map<std::uint32_t, HeaderAddressReads>& shown, int readLength)
        : scrambler_(scrambler), shown_(shown), readLength_(readLength), length_(scrambler.Layout().length),
          tailLetters_(scrambler.Layout().tailBits() / 2), letters_(static_cast<std::size_t>(readLength)),
          body_(static_cast<std::size_t>(length_)), packedBody_(static_cast<std::size_t>(scrambler.Layout().bodyBytes())) {}

    // The read's unscrambled payload as a ballot of `address`; false when it names no address shown.
    bool Read(const std::uint8_t* packed, std::uint32_t& address, std::vector<std::uint8_t>& payload) {
        payload.resize(static_cast<std::size_t>(scrambler_.Layout().payloadBytes));
        for (bool reversed : {false, true}) {
            ReadLetters(packed, readLength_, reversed, letters_.data());
            std::copy(letters_.begin(), letters_.begin() + (length_ - tailLetters_), body_.begin());
            std::copy(letters_.end() - tailLetters_, letters_.end(), body_.end() - tailLetters_);
            PackLetters(body_.data(), length_, packedBody_.data());
            const DecodedOligo ends = DecodeOligo(scrambler_, packedBody_.data(), payload.data());
            const auto found = shown_.find(ends.address);
            if (found == shown_.end() || found->second.seed != ends.seed) continue;
            const Letters& reference = found->second.letters;
            Align(letters_.data(), readLength_, reference.data(), length_, aligned_);
            for (std::size_t i = 0; i < aligned_.size(); ++i) {
                if (aligned_[i] == kAbstains) aligned_[i] = reference[i];
            }
            PackLetters(aligned_.data(), length_, packedBody_.data());
            const DecodedOligo d = DecodeOligo(scrambler_, packedBody_.data(), payload.data());
            if (d.address != ends.address || d.seed != ends.seed) continue;
            address = d.address;
            return true;
        }
        return false;
    }

private:
    const Scrambler& scrambler_;
    const std::map<std::uint32_t, HeaderAddressReads>& shown_;
    int readLength_, length_, tailLetters_;
    Letters letters_, body_, aligned_;
    std::vector<std::uint8_t> packedBody_;
};

// The check a body carries in its tail, for the payload it may not match.
std::uint32_t CarriedCheck(const Scrambler& scrambler, const std::uint8_t* body, int seed) {
    const OligoLayout& layout = scrambler.Layout();
    std::uint64_t tail = 0;
    for (int i = 0; i < layout.tailBits(); ++i) {
        const int bit = kSeedBits + 8 * layout.payloadBytes + i;
        tail = (tail << 1) | ((body[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return static_cast<std::uint32_t>((tail ^ scrambler.TailMask(seed)) & ((std::uint64_t{1} << layout.checkBits) - 1));
}

}  // namespace

bool HeaderFitsReads(const PoolHeader& candidate, int readLength, const std::optional<std::uint64_t>& poolId) {
    if (poolId && candidate.poolId != *poolId) return false;
    return candidate.length == readLength && HeaderHoldsTogether(candidate);
}

namespace recover {

bool FindHeader(ReadStore& store, const Cores& cores, const std::optional<std::uint64_t>& poolId, RecoverResult& result,
                FoundHeader& found) {
    RecoverReport& report = result.report;
    // The body length: the most common length of the reads.
    int& length = found.length;
    std::uint64_t mostReads = 0;
    for (const auto& [candidate, held] : store.lengths) {
        if (held.reads > mostReads) {
            mostReads = held.reads;
            length = candidate;
        }
    }
    for (const auto& [candidate, held] : store.lengths) {
        if (candidate != length) report.rejectedLength += held.reads;
    }
    if (mostReads == 0) {
        result.message = "no read of an oligo's length";
        return false;
    }
    LengthStore& exactReads = store.lengths[length];
    const std::size_t stride = exactReads.stride;

    // Header oligos: votes per address near the top, in either orientation;
    // the reads are read on all cores, the few header reads then tallied
    // on one. Beside the reads whose check holds, every read that names a
    // header address keeps its payload for the vote of its piece's copies.
    const Scrambler headerScrambler(kHeaderKey, HeaderLayout(length));
    // The header oligos' payload; the data oligos' may be a byte shorter
    // (known from the header), so the two are kept apart.
    const int headerPayloadBytes = headerScrambler.Layout().payloadBytes;
    std::map<std::uint32_t, std::map<std::vector<std::uint8_t>, std::uint32_t, PayloadOrder>> headerVotes;
    std::vector<std::uint64_t>& headerReads = found.headerReads;
    std::vector<HeaderLikeRead> headerLike;  // every read naming a header address, for the votes
    {
        const std::uint32_t top = (std::uint32_t{1} << kHeaderAddressBits) - 1;
        const std::uint32_t voteSpan = HeaderAddressSpan(headerPayloadBytes);
        struct HeaderRead {
            std::uint64_t index;
            bool checkHolds;
            HeaderLikeRead read;
        };
        store.Visit(exactReads, false, [&](const std::vector<ChunkView>& views) {
            std::vector<std::vector<HeaderRead>> found(views.size());
            std::mutex finding;
            ForEachPiece(cores, views, [&](std::size_t v, std::size_t begin, std::size_t end) {
                Decoder decoder(headerScrambler);
                const ChunkView& view = views[v];
                std::vector<HeaderRead> reads;
                for (std::size_t r = begin; r < end; ++r) {
                    const std::uint8_t* packed = view.data + r * stride;
                    for (bool reversed : {false, true}) {
                        // Most readings name no header address: they are passed
                        // over before their payload is unscrambled.
                        if (decoder.AddressNamed(packed, reversed) <= top - kHeaderRange) continue;
                        const DecodedOligo d = decoder.Decode(packed, reversed);
                        // Reads whose check fails vote only where a header piece may be.
                        if (!d.checkHolds && top - d.address >= voteSpan) continue;
                        const std::uint8_t* body = reversed ? decoder.body.data() : packed;
                        const std::uint32_t check = CarriedCheck(headerScrambler, body, d.seed);
                        reads.push_back({view.first + r, d.checkHolds, {d.address, d.seed, check, decoder.payload, {body, body + stride}}});
                        if (d.checkHolds) break;
                    }
                }
                if (reads.empty()) return;
                const std::lock_guard<std::mutex> lock(finding);
                found[v].insert(found[v].end(), std::make_move_iterator(reads.begin()), std::make_move_iterator(reads.end()));
            });
            for (std::vector<HeaderRead>& reads : found) {
                std::stable_sort(reads.begin(), reads.end(), [](const HeaderRead& x, const HeaderRead& y) { return x.index < y.index; });
                for (HeaderRead& read : reads) {
                    if (read.checkHolds) {
                        ++headerVotes[read.read.address][read.read.payload];
                        headerReads.push_back(read.index);
                        ++report.headerReads;
                    }
                    headerLike.push_back(std::move(read.read));
                }
            }
        });
    }
    // Two pools: every copy of every pool's first header piece names its
    // pool. A payload counts as one when its fields hold together (its
    // address is a copy's for the piece count its length gives, its
    // version and body length are these reads') and two reads or more give
    // it (one of version 2, whose piece check holds too), so that a read whose error in the identifier passes the check by
    // chance names no pool of its own.
    {
        std::map<std::uint64_t, std::uint32_t> ids;
        std::map<std::vector<std::uint8_t>, std::uint32_t, PayloadOrder> firstPieces;
        const std::uint32_t top = (std::uint32_t{1} << kHeaderAddressBits) - 1;
        for (const auto& [address, payloads] : headerVotes) {
            for (const auto& [payload, count] : payloads) {
                if (IsFirstPiece(payload, top - address, length)) firstPieces[payload] += count;
            }
        }
        for (const auto& [payload, count] : firstPieces) {
            // A version 2 piece carries a check of 16 bits more, which a
            // read's errors pass once in 65536: one read of it is enough.
            const std::uint32_t enough = payload[2] >= 2 ? 1 : 2;
            if (count >= enough) ids[PoolIdIn(payload)] += count;
        }
        if (poolId) {
            // The pool asked for: the first pieces of the others are no
            // candidates for the header.
            for (auto& [address, payloads] : headerVotes) {
                for (auto at = payloads.begin(); at != payloads.end();) {
                    const bool other = IsFirstPiece(at->first, top - address, length) && PoolIdIn(at->first) != *poolId;
                    at = other ? payloads.erase(at) : std::next(at);
                }
            }
            if (!ids.empty() && !ids.count(*poolId)) {
                result.outcome = RecoverOutcome::NoPool;
                result.message = "no header oligo of pool " + HexOf(*poolId) + " among the reads (they hold " + PoolList(ids) + ")";
                return false;
            }
        } else if (ids.size() > 1) {
            result.outcome = RecoverOutcome::TwoPools;
            result.message = "the reads come from " + std::to_string(ids.size()) + " different pools (" + PoolList(ids) +
                             "); give the reads of one pool only, or pick one with --pool ID";
            return false;
        }
    }
    // Each piece by the support of its reads over its copies, as long as
    // the header they make holds together.
    HeaderReadsByAddress headerCandidates;
    for (const auto& [address, payloads] : headerVotes) {
        for (const auto& [payload, count] : payloads) headerCandidates[address].push_back({payload, count});
    }
    HeaderPayloadsByAddress headerBallots;
    std::map<std::uint32_t, HeaderAddressReads> shown;
    GatherHeaderVotes(headerLike, length, headerBallots, shown);
    std::vector<HeaderLikeRead>().swap(headerLike);  // its memory back
    auto checkHolds = [&](std::uint32_t address, const std::vector<std::uint8_t>& payload) {
        return headerScrambler.Check(address, payload.data()) == shown.at(address).check;
    };
    auto consistent = [&](const std::vector<std::uint8_t>& bytes) {
        try {
            return HeaderFitsReads(ParseHeader(bytes), length, poolId);
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    ChosenHeader chosenHeader = ChooseHeader(headerCandidates, headerPayloadBytes, consistent, headerBallots, checkHolds);
    // No header from the reads of the body length: the reads one letter
    // short or long vote too (read only now, as a header is seldom short
    // of reads).
    auto holdsTogether = [&](const ChosenHeader& chosen) {
        if (chosen.pieces == 0 || chosen.missingPiece >= 0) return false;
        std::vector<std::uint8_t> bytes = chosen.bytes;
        bytes.resize(std::min(bytes.size(), HeaderBytesLength(bytes.data())));
        return consistent(bytes);
    };
    if (!holdsTogether(chosenHeader)) {
        bool more = false;
        for (const int readLength : {length - 1, length + 1}) {
            const auto indels = store.lengths.find(readLength);
            if (indels == store.lengths.end()) continue;
            const std::size_t readStride = indels->second.stride;
            store.Visit(indels->second, false, [&](const std::vector<ChunkView>& views) {
                struct Ballot {
                    std::size_t read;
                    std::uint32_t address;
                    std::vector<std::uint8_t> payload;
                };
                std::vector<std::vector<Ballot>> found(views.size());
                std::mutex finding;
                ForEachPiece(cores, views, [&](std::size_t v, std::size_t begin, std::size_t end) {
                    IndelHeaderReader reader(headerScrambler, shown, readLength);
                    std::vector<Ballot> ballots;
                    Ballot ballot;
                    for (std::size_t r = begin; r < end; ++r) {
                        if (reader.Read(views[v].data + r * readStride, ballot.address, ballot.payload)) {
                            ballot.read = r;
                            ballots.push_back(ballot);
                        }
                    }
                    if (ballots.empty()) return;
                    const std::lock_guard<std::mutex> lock(finding);
                    found[v].insert(found[v].end(), std::make_move_iterator(ballots.begin()), std::make_move_iterator(ballots.end()));
                });
                for (std::vector<Ballot>& ballots : found) {
                    // In the order the reads came, whichever core found them.
                    std::sort(ballots.begin(), ballots.end(), [](const Ballot& x, const Ballot& y) { return x.read < y.read; });
                    for (Ballot& ballot : ballots) headerBallots[ballot.address].push_back(std::move(ballot.payload));
                    more = more || !ballots.empty();
                }
            });
        }
        if (more) chosenHeader = ChooseHeader(headerCandidates, headerPayloadBytes, consistent, headerBallots, checkHolds);
    }
    // Whatever the first pieces at the top addresses showed: header pieces
    // that name two pools are no header of either, unless one is picked.
    if (!poolId && chosenHeader.poolIds.size() > 1) {
        std::map<std::uint64_t, std::uint32_t> ids;
        for (const std::uint64_t id : chosenHeader.poolIds) ids[id] = 0;
        result.outcome = RecoverOutcome::TwoPools;
        result.message = "the reads come from " + std::to_string(ids.size()) + " different pools (";
        for (const auto& [id, unused] : ids) result.message += (result.message.back() == '(' ? "" : ", ") + HexOf(id);
        result.message += "); give the reads of one pool only, or pick one with --pool ID";
        return false;
    }
    if (chosenHeader.pieces == 0) {
        result.message = "no header oligo of a pool among the reads";
        return false;
    }
    if (chosenHeader.missingPiece >= 0) {
        const int j = chosenHeader.missingPiece;
        result.outcome = RecoverOutcome::NotEnough;
        result.message = "header oligo " + std::to_string(j) + " is missing in all its copies";
        for (int copy = 0; copy < HeaderCopiesOf(chosenHeader.version); ++copy) result.missing.push_back("header piece " + std::to_string(j) + ", copy " + std::to_string(copy));
        return false;
    }
    std::vector<std::uint8_t> headerBytes = chosenHeader.bytes;
    headerBytes.resize(HeaderBytesLength(headerBytes.data()));
    try {
        result.header = ParseHeader(headerBytes);
        result.headerRead = true;
    } catch (const std::runtime_error& error) {
        result.message = error.what();
        return false;
    }
    const PoolHeader& header = result.header;
    if (poolId && header.poolId != *poolId) {
        result.headerRead = false;
        result.outcome = RecoverOutcome::NoPool;
        result.message = "no header of pool " + HexOf(*poolId) + " among the reads";
        return false;
    }
    if (header.length != length) {
        result.message = "the header's oligo length differs from the reads'";
        return false;
    }
    found.version = chosenHeader.version;
    found.pieces = chosenHeader.pieces;
    return true;
}

bool HeaderBorneByReads(const ReadStore& store, int length, RecoverResult& result) {
    const PoolHeader& header = result.header;
    const auto p = static_cast<std::size_t>(DataPayloadBytes(header));
    // A size is believed only as far as the reads bear it: each read gives
    // one oligo at most, so reads fewer than the data oligos the header
    // claims cannot rebuild the file, and nothing is laid out for it.
    {
        std::uint64_t reads = 0;
        for (const auto& [readLength, held] : store.lengths) reads += held.reads;
        const std::uint64_t dataOligos = (header.fileBytes + p - 1) / p;
        if (dataOligos > reads || header.totalOligos > (std::uint64_t{1} << header.addressBits)) {
            result.outcome = RecoverOutcome::NotEnough;
            result.message = "the header claims a file of " + std::to_string(header.fileBytes) + " bytes in " +
                             std::to_string(dataOligos) + " data oligos, more than the " + std::to_string(reads) + " reads can hold";
            return false;
        }
    }
    const PoolGeometry geometry = DataGeometry(header);
    const std::uint64_t total = geometry.TotalOligos();
    if (total != header.totalOligos || DataLayout(length, total).addressBits != header.addressBits) {
        result.message = "the header's oligo count does not follow from its file size";
        return false;
    }
    return true;
}

}  // namespace recover

}  // namespace quenlix::pool
