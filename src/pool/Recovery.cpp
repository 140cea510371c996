#include "pool/Recovery.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "pool/CodewordCheck.h"
#include "pool/Digest.h"
#include "pool/ErasureCode.h"
#include "pool/HeaderChoice.h"
#include "pool/recover/Report.h"
#include "pool/PoolWriter.h"
#include "platform/SpillFile.h"
#include "pool/recover/AddressVote.h"
#include "pool/recover/BodyDecoding.h"
#include "pool/recover/ClusterConsensus.h"
#include "pool/recover/ClusterProfile.h"
#include "pool/recover/CodewordDecoding.h"
#include "pool/recover/InnerDecoding.h"
#include "pool/NanoporeProfile.h"
#include "pool/recover/Cores.h"
#include "pool/recover/ReadStore.h"
#include "pool/recover/ReadClusters.h"
#include "pool/recover/ReadIntake.h"
#include "pool/recover/SeedElection.h"

namespace quenlix::pool {

namespace {

using namespace recover;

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


constexpr int kPrimerMismatches = 3;
// Reads kept for the clustering: trimmed to 0.7 of the shortest body, or
// flanked to 1.3 of the longest.
constexpr int kShortestRead = kMinLength * 7 / 10;
constexpr int kLongestRead = kMaxLength * 13 / 10;
constexpr std::uint32_t kHeaderRange = 4096;  // header addresses lie this close to the top

void Begin(const RecoveryLimits& limits, std::string_view stage) {
    if (limits.onStage) limits.onStage(stage);
}

// Gives a vector's memory back (assigning {} keeps its capacity).
template <typename Vector>
void FreeMemory(Vector& vector) {
    Vector().swap(vector);
}

// work(s, code) for every stripe s, on all cores: each thread takes the
// next stripe as it is free and keeps one ErasureCode for all it takes,
// whose tables (per shape and per pattern of erasures) then serve every
// stripe of that thread instead of being made again for each.
template <typename Work>
void ForEachStripe(const recover::Cores& cores, std::size_t stripes, const Work& work) {
    std::atomic<std::size_t> next{0};
    cores.ForEach(std::min<std::size_t>(cores.Threads(), stripes), [&](std::size_t) {
        ErasureCode code;
        for (std::size_t s = next++; s < stripes; s = next++) work(s, code);
    });
}

bool NearlyEqual(const std::uint8_t* a, const Letters& b) {
    int mismatches = 0;
    for (std::size_t i = 0; i < b.size(); ++i) mismatches += a[i] != b[i];
    return mismatches <= kPrimerMismatches;
}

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


}  // namespace


namespace {

// A read filed under an address range: both its readings, whether its
// check holds either way, which length it has, and its letters (packed, in
// the orientation it was read in).
constexpr std::uint32_t kNoReading = UINT32_MAX;
constexpr std::size_t kEntryHead = 9;
enum ReadKind : std::uint8_t { kExact = 0, kOneShort = 1, kOneLong = 2, kHeaderRead = 3, kHeaderLookalike = 4, kTwoShort = 5, kTwoLong = 6 };
constexpr int kMostIndelLetters = 2;  // reads this many letters short or long are filed too

// How many letters longer than the body a read of this kind is.
int ExtraLetters(ReadKind kind) {
    switch (kind) {
    case kOneShort: return -1;
    case kOneLong: return 1;
    case kTwoShort: return -2;
    case kTwoLong: return 2;
    default: return 0;
    }
}

struct EntryHead {
    std::uint32_t code[2];  // address << 8 | seed, or kNoReading
    std::uint8_t holds;     // bit o: the check of orientation o holds
    ReadKind kind;
    std::uint32_t address(int o) const { return code[o] >> 8; }
    int seed(int o) const { return static_cast<int>(code[o] & 0xFF); }
    bool exists(int o) const { return code[o] != kNoReading; }
};

void PutEntry(const EntryHead& head, const std::uint8_t* packed, std::size_t stride, std::uint8_t* entry) {
    std::memcpy(entry, head.code, 8);
    entry[8] = static_cast<std::uint8_t>(head.holds | (head.kind << 2));
    std::memcpy(entry + kEntryHead, packed, stride);
}

EntryHead HeadOf(const std::uint8_t* entry) {
    EntryHead head;
    std::memcpy(head.code, entry, 8);
    head.holds = entry[8] & 3;
    head.kind = static_cast<ReadKind>(entry[8] >> 2);
    return head;
}

// Which reading of an exact-length read places it: -1 none; `either` when
// it is taken forward and backwards too. A read goes where exactly one of
// its readings matches an address and its seed; where both do, to the one
// whose check holds.
int ChosenReading(const EntryHead& head, const std::vector<std::int16_t>& seedOf, bool& either) {
    bool fits[2];
    for (int o = 0; o < 2; ++o) fits[o] = head.exists(o) && seedOf[head.address(o)] == head.seed(o);
    either = false;
    if (fits[0] != fits[1]) return fits[0] ? 0 : 1;
    if (fits[0] && (head.holds == 1 || head.holds == 2)) return head.holds == 1 ? 0 : 1;
    if (fits[0] && head.holds == 0 && head.address(0) != head.address(1)) {
        // The erring reads of an oligo whose backward reading names an
        // address with no reads of its own that check carry the same votes
        // for both: neither reading can be told from the other here; each
        // address's vote takes them only if it must.
        either = true;
        return 0;
    }
    return -1;
}

// A read that fits nowhere because one letter of its seed or of its
// address is wrong: the one change of one such letter, either way round,
// that makes it fit an address under that address's seed with its check
// holding. Only the tail is worked out for each change; the check only
// for the few that fit. On success `fixed` holds the letters as they
// should be, packed, forward.
bool RescueRead(const std::uint8_t* packed, const Scrambler& scrambler, const OligoEncoder* writer, const std::vector<std::int16_t>& seedOf,
                Letters& letters, std::vector<std::uint8_t>& body, std::vector<std::uint8_t>& payload,
                std::vector<std::uint8_t>& fixed, std::uint32_t& code) {
    const OligoLayout& layout = scrambler.Layout();
    const int length = layout.length, tailLetters = layout.tailBits() / 2, tailStart = length - tailLetters;
    const int addressLetters = (layout.addressBits + 1) / 2;
    int found = 0;
    for (int o = 0; o < 2 && found < 2; ++o) {
        ReadLetters(packed, length, o == 1, letters.data());
        auto tryLetters = [&] {
            const int seed = (letters[0] << 6) | (letters[1] << 4) | (letters[2] << 2) | letters[3];
            std::uint64_t tail = 0;
            for (int j = tailStart; j < length; ++j) tail = (tail << 2) | letters[static_cast<std::size_t>(j)];
            const std::uint64_t address = (tail ^ scrambler.TailMask(seed)) >> layout.checkBits;
            if (address >= seedOf.size() || seedOf[address] != seed) return;
            PackLetters(letters.data(), length, body.data());
            const DecodedOligo d = DecodeData(scrambler, writer, body.data(), payload.data());
            if (!d.checkHolds || d.address != address) return;
            if (++found == 1) {
                fixed = body;
                code = static_cast<std::uint32_t>(address << 8) | static_cast<std::uint32_t>(seed);
            }
        };
        for (int n = 0; n < 4 + addressLetters && found < 2; ++n) {
            const auto at = static_cast<std::size_t>(n < 4 ? n : tailStart + (n - 4));
            const std::uint8_t original = letters[at];
            for (std::uint8_t change = 1; change < 4; ++change) {
                letters[at] = static_cast<std::uint8_t>((original + change) & 3);
                tryLetters();
            }
            letters[at] = original;
        }
    }
    return found == 1;
}

// Filed reads of several address ranges, each range's entries in the order
// they came: in memory, or gathered in blocks in the temporary file.
class Buckets {
public:
    Buckets(std::size_t count, std::size_t entryBytes, files::SpillFile* file, std::size_t budget)
        : entryBytes_(entryBytes), file_(file), memory_(count), extents_(count) {
        // Blocks of 64 KiB, or a small budget's share.
        if (file_) blockEntries_ = std::max<std::size_t>(1, std::min<std::size_t>(64 << 10, budget / 16) / entryBytes);
    }
    std::size_t Count() const { return memory_.size(); }
    // Room for `entries` in memory at once: pages untouched take no memory,
    // and the range never moves while it grows.
    void Reserve(std::size_t bucket, std::uint64_t entries) { memory_[bucket].reserve(static_cast<std::size_t>(entries) * entryBytes_); }
    std::uint8_t* Add(std::size_t bucket) {
        std::vector<std::uint8_t>& held = memory_[bucket];
        if (file_ && held.size() == blockEntries_ * entryBytes_) Flush(bucket);
        if (file_ && held.capacity() == 0) held.reserve(blockEntries_ * entryBytes_);
        held.resize(held.size() + entryBytes_);
        return held.data() + held.size() - entryBytes_;
    }
    // Every entry is in; what stays in memory blocks goes out.
    void Seal() {
        if (!file_) return;
        for (std::size_t b = 0; b < memory_.size(); ++b) {
            if (!memory_[b].empty()) Flush(b);
            FreeMemory(memory_[b]);
        }
    }
    // A range's entries; `scratch` holds them when they come from the file.
    const std::vector<std::uint8_t>& Load(std::size_t bucket, std::vector<std::uint8_t>& scratch) const {
        if (!file_) return memory_[bucket];
        std::size_t size = 0;
        for (const auto& [offset, bytes] : extents_[bucket]) size += bytes;
        scratch.resize(size);
        std::size_t at = 0;
        for (const auto& [offset, bytes] : extents_[bucket]) {
            file_->ReadAt(offset, scratch.data() + at, bytes);
            at += bytes;
        }
        return scratch;
    }
    void Release(std::size_t bucket) { FreeMemory(memory_[bucket]); }

private:
    void Flush(std::size_t bucket) {
        std::vector<std::uint8_t>& held = memory_[bucket];
        extents_[bucket].emplace_back(file_->Append(held.data(), held.size()), held.size());
        held.clear();
    }

    std::size_t entryBytes_, blockEntries_ = 0;
    files::SpillFile* file_;
    std::vector<std::vector<std::uint8_t>> memory_;
    std::vector<std::vector<std::pair<std::uint64_t, std::size_t>>> extents_;
};

// Text to packed letters in one step, four letters a byte; false for a
// letter outside the code.
bool PackText(std::string_view text, std::uint8_t* packed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::uint8_t seen = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t a = kReadLetterValues[bytes[i]], b = kReadLetterValues[bytes[i + 1]], c = kReadLetterValues[bytes[i + 2]],
                           d = kReadLetterValues[bytes[i + 3]];
        seen |= a | b | c | d;
        packed[i / 4] = static_cast<std::uint8_t>(((a & 3) << 6) | ((b & 3) << 4) | ((c & 3) << 2) | (d & 3));
    }
    if (i < n) {
        std::uint8_t last = 0;
        for (std::size_t j = i; j < n; ++j) {
            const std::uint8_t v = kReadLetterValues[bytes[j]];
            seen |= v;
            last = static_cast<std::uint8_t>(last | ((v & 3) << (6 - 2 * (j - i))));
        }
        packed[i / 4] = last;
    }
    static_assert((codec::kNoValue & 4) != 0, "a byte that is no letter must show in bit 2");
    return (seen & 4) == 0;
}

}  // namespace

namespace {


// A read one letter short or long, made the body length for decoding: its
// seed is at the start and its address at the end, so both read right
// unless the indel hit them. Both readings, as an entry's head gives them.
EntryHead IndelHead(const std::uint8_t* packed, int readLength, int length, int tailLetters, const Scrambler& scrambler,
                    std::uint64_t total, ReadKind kind, Letters& letters, Letters& body, std::vector<std::uint8_t>& packedBody,
                    std::vector<std::uint8_t>& payload) {
    EntryHead head{{kNoReading, kNoReading}, 0, kind};
    letters.resize(static_cast<std::size_t>(readLength));
    for (int o = 0; o < 2; ++o) {
        ReadLetters(packed, readLength, o == 1, letters.data());
        std::copy(letters.begin(), letters.begin() + (length - tailLetters), body.begin());
        std::copy(letters.end() - tailLetters, letters.end(), body.end() - tailLetters);
        PackLetters(body.data(), length, packedBody.data());
        const DecodedOligo d = DecodeOligo(scrambler, packedBody.data(), payload.data());
        if (d.address < total) head.code[o] = (d.address << 8) | static_cast<std::uint32_t>(d.seed);
    }
    return head;
}

// Reads of header oligos whose check fails (a letter wrong in the payload):
// read with the pool's key they name data addresses at random, the same
// for every read of one header oligo, and would outvote a data oligo's own
// reads at such an address. Read with the header's key, their seed and
// address still name one of the few header addresses, which a data read
// does by a chance of one in a million or so.
class HeaderLookalike {
public:
    HeaderLookalike(const Scrambler& headerScrambler, std::uint32_t headerOligos)
        : scrambler_(headerScrambler),
          lowest_((std::uint32_t{1} << kHeaderAddressBits) - std::max<std::uint32_t>(headerOligos, 1)) {}
    bool Is(const std::uint8_t* packed, int readLength) const {
        const OligoLayout& layout = scrambler_.Layout();
        const int tailLetters = layout.tailBits() / 2;
        auto letter = [&](int i) { return (packed[i >> 2] >> (6 - 2 * (i & 3))) & 3; };
        for (int o = 0; o < 2; ++o) {
            // Letter i of the body in orientation o.
            auto at = [&](int i) { return o == 0 ? letter(i) : 3 - letter(readLength - 1 - i); };
            const int seed = (at(0) << 6) | (at(1) << 4) | (at(2) << 2) | at(3);
            std::uint64_t tail = 0;
            for (int i = readLength - tailLetters; i < readLength; ++i) tail = (tail << 2) | static_cast<std::uint64_t>(at(i));
            const std::uint64_t address = (tail ^ scrambler_.TailMask(seed)) >> layout.checkBits;
            if (address >= lowest_ && address < (std::uint64_t{1} << kHeaderAddressBits)) return true;
        }
        return false;
    }

private:
    const Scrambler& scrambler_;
    std::uint32_t lowest_;
};

// The counts that the reads of address ranges add to the report.
struct Tally {
    std::uint64_t readsUsed = 0, rejectedCheck = 0, indelPlaced = 0, oligosRead = 0, rescued = 0;
};

}  // namespace

Recovery::Recovery(std::string_view forwardPrimer, std::string_view reversePrimer, const RecoveryLimits& limits)
    : forwardText_(forwardPrimer), reverseText_(reversePrimer), limits_(limits), store_(std::make_unique<Store>(limits.spill)) {
    const Primers primers = MakePrimers(forwardPrimer, reversePrimer);
    forward_ = primers.forward;
    closing_ = primers.reverseComplementOfReverse;
    reverse_ = closing_;
    ReverseComplement(reverse_.data(), reverse_.size());
    forwardClosing_ = forward_;
    ReverseComplement(forwardClosing_.data(), forwardClosing_.size());
    if (!forward_.empty() || !closing_.empty()) primerCutter_ = std::make_unique<recover::PrimerCutter>(forward_, closing_);
    store_->limit = limits.memoryBytes;
    // The reads are held in large blocks that grow as they come; from a
    // megabyte up glibc maps each block of its own, so that one freed goes
    // back to the system rather than staying in the heap: the memory
    // budget counts on that.
    static std::once_flag blocksMapped;
    std::call_once(blocksMapped, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
    intake_ = std::make_unique<recover::ReadIntake>([this](std::string_view text) { StoreRead(text); });
}

Recovery::~Recovery() = default;

bool Recovery::Spilled() const {
    intake_->Drain();
    return store_->spilling;
}

void Recovery::AddRead(std::string_view text) { intake_->Add(text); }

void Recovery::StoreRead(std::string_view text) {
    ++report_.readsRead;
    if (forward_.empty() && closing_.empty()) {
        // No primers: the letters go straight into their packed form.
        packed_.resize(text.size() / 4 + 1);
        if (!PackText(text, packed_.data())) {
            ++report_.rejectedLetters;
            return;
        }
        const auto length = static_cast<int>(text.size());
        if (text.size() < static_cast<std::size_t>(kShortestRead) || text.size() > static_cast<std::size_t>(kLongestRead)) {
            ++report_.rejectedLength;
            return;
        }
        store_->Append(length, packed_.data());
        return;
    }
    letters_.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = LetterValue(text[i]);
        if (value < 0) {
            ++report_.rejectedLetters;
            return;
        }
        letters_[i] = static_cast<std::uint8_t>(value);
    }
    std::size_t start = 0, end = letters_.size();
    const std::size_t primerLetters = forward_.size() + closing_.size();
    if (letters_.size() > primerLetters) {
        const std::uint8_t* data = letters_.data();
        const std::size_t n = letters_.size();
        if (NearlyEqual(data, forward_) && NearlyEqual(data + n - closing_.size(), closing_)) {
            start = forward_.size();
            end = n - closing_.size();
        } else if (NearlyEqual(data, reverse_) && NearlyEqual(data + n - forwardClosing_.size(), forwardClosing_)) {
            start = reverse_.size();
            end = n - forwardClosing_.size();
        } else if (!byConsensus_) {
            // A read with an insertion or deletion in a primer: found by
            // edit distance. Left whole, it would keep its primers where
            // the other reads of its oligo have none, and the clustering
            // would part the two kinds (consensus letters then come out a
            // few short at the primers).
            std::tie(start, end) = primerCutter_->Between(data, n);
        }
    }
    const int length = static_cast<int>(end - start);
    if (length < kShortestRead || length > kLongestRead + static_cast<int>(primerLetters)) {
        ++report_.rejectedLength;
        return;
    }
    packed_.resize(StrideOf(length));
    PackLetters(letters_.data() + start, length, packed_.data());
    store_->Append(length, packed_.data());
}

void RestoredFile::WriteTo(const Sink& sink) const {
    for (const Piece& piece : pieces_) {
        if (piece.size > 0) sink(payloads_.data() + piece.offset, piece.size);
    }
}

std::vector<std::uint8_t> RestoredFile::Bytes() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size_));
    WriteTo([&](const std::uint8_t* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
    return bytes;
}

namespace {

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

namespace {

// Below this share of reads (of the body length) whose check holds, the
// placing by address is not tried; below the second, the reads are kept
// after it, for the clustering should it fail.
constexpr double kLeastShareByAddress = 0.02;
constexpr double kShareReleasingReads = 0.5;

}  // namespace

bool HeaderFitsReads(const PoolHeader& candidate, int readLength, const std::optional<std::uint64_t>& poolId) {
    if (poolId && candidate.poolId != *poolId) return false;
    return candidate.length == readLength && HeaderHoldsTogether(candidate);
}

PoolGeometry DataGeometry(const PoolHeader& header) {
    return PoolGeometry(header.fileBytes, DataPayloadBytes(header), header.redundancyPercent);
}

RecoverResult Recovery::DecodeByAddress() {
    Begin(limits_, "header");
    const recover::Cores cores(limits_.threads);
    RecoverResult result;
    result.report = report_;
    RecoverReport& report = result.report;
    Store& store = *store_;

    // The body length: the most common length of the reads.
    int length = 0;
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
        return result;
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
    std::vector<std::uint64_t> headerReads;  // indices of the header reads, in order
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
        if (limits_.poolId) {
            // The pool asked for: the first pieces of the others are no
            // candidates for the header.
            for (auto& [address, payloads] : headerVotes) {
                for (auto at = payloads.begin(); at != payloads.end();) {
                    const bool other = IsFirstPiece(at->first, top - address, length) && PoolIdIn(at->first) != *limits_.poolId;
                    at = other ? payloads.erase(at) : std::next(at);
                }
            }
            if (!ids.empty() && !ids.count(*limits_.poolId)) {
                result.outcome = RecoverOutcome::NoPool;
                result.message = "no header oligo of pool " + HexOf(*limits_.poolId) + " among the reads (they hold " + PoolList(ids) + ")";
                return result;
            }
        } else if (ids.size() > 1) {
            result.outcome = RecoverOutcome::TwoPools;
            result.message = "the reads come from " + std::to_string(ids.size()) + " different pools (" + PoolList(ids) +
                             "); give the reads of one pool only, or pick one with --pool ID";
            return result;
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
    FreeMemory(headerLike);
    auto checkHolds = [&](std::uint32_t address, const std::vector<std::uint8_t>& payload) {
        return headerScrambler.Check(address, payload.data()) == shown.at(address).check;
    };
    auto consistent = [&](const std::vector<std::uint8_t>& bytes) {
        try {
            return HeaderFitsReads(ParseHeader(bytes), length, limits_.poolId);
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
    if (!limits_.poolId && chosenHeader.poolIds.size() > 1) {
        std::map<std::uint64_t, std::uint32_t> ids;
        for (const std::uint64_t id : chosenHeader.poolIds) ids[id] = 0;
        result.outcome = RecoverOutcome::TwoPools;
        result.message = "the reads come from " + std::to_string(ids.size()) + " different pools (";
        for (const auto& [id, unused] : ids) result.message += (result.message.back() == '(' ? "" : ", ") + HexOf(id);
        result.message += "); give the reads of one pool only, or pick one with --pool ID";
        return result;
    }
    if (chosenHeader.pieces == 0) {
        result.message = "no header oligo of a pool among the reads";
        return result;
    }
    if (chosenHeader.missingPiece >= 0) {
        const int j = chosenHeader.missingPiece;
        result.outcome = RecoverOutcome::NotEnough;
        result.message = "header oligo " + std::to_string(j) + " is missing in all its copies";
        for (int copy = 0; copy < HeaderCopiesOf(chosenHeader.version); ++copy) result.missing.push_back("header piece " + std::to_string(j) + ", copy " + std::to_string(copy));
        return result;
    }
    std::vector<std::uint8_t> headerBytes = chosenHeader.bytes;
    headerBytes.resize(HeaderBytesLength(headerBytes.data()));
    try {
        result.header = ParseHeader(headerBytes);
        result.headerRead = true;
    } catch (const std::runtime_error& error) {
        result.message = error.what();
        return result;
    }
    const PoolHeader& header = result.header;
    if (limits_.poolId && header.poolId != *limits_.poolId) {
        result.headerRead = false;
        result.outcome = RecoverOutcome::NoPool;
        result.message = "no header of pool " + HexOf(*limits_.poolId) + " among the reads";
        return result;
    }
    if (header.length != length) {
        result.message = "the header's oligo length differs from the reads'";
        return result;
    }
    report.oligoStem = OligoNameStem(header.name);
    report.indexWidth = OligoIndexWidth(header);
    if (limits_.onHeader) limits_.onHeader(header);
    const int payloadBytes = DataPayloadBytes(header);
    const auto p = static_cast<std::size_t>(payloadBytes);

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
            return result;
        }
    }
    const PoolGeometry geometry = DataGeometry(header);
    const std::uint64_t total = geometry.TotalOligos();
    if (total != header.totalOligos || DataLayout(length, total).addressBits != header.addressBits) {
        result.message = "the header's oligo count does not follow from its file size";
        return result;
    }
    const Scrambler dataScrambler(header.poolId, DataLayout(length, total));
    // The writer's seeds, as a second check beside the check bits, where a
    // sample of the reads shows that the pool was written so under the
    // screen and primers known here.
    const ScreenTest screen(header.screen, Primers{forward_, closing_}, length);
    const OligoEncoder dataWriter(dataScrambler, screen);
    // The writer screened each oligo in its primers: reads given without
    // the primers the header records (cut off beforehand) cannot be
    // screened as it did. Among the readings of the first reads whose check
    // holds, most are true oligos; if most of those are not as the writer
    // would make them, this pool was not written so, and the check is left
    // alone.
    auto writtenBySeedRule = [&] {
        const bool primersKnown = header.forwardPrimerLength == static_cast<int>(forward_.size()) &&
                                  header.reversePrimerLength == static_cast<int>(closing_.size());
        if (!primersKnown || screen.PrimersBreakScreen()) return false;
        constexpr std::uint64_t kSampleReads = 16384;
        Decoder decoder(dataScrambler);
        std::vector<std::uint8_t> packed(stride);
        std::uint64_t checked = 0, written = 0;
        for (std::uint64_t r = 0; r < std::min(exactReads.reads, kSampleReads); ++r) {
            store.ReadAt(exactReads, r, packed.data());
            for (bool reversed : {false, true}) {
                const DecodedOligo d = decoder.Decode(packed.data(), reversed);
                if (!d.checkHolds || d.address >= total) continue;
                ++checked;
                written += AsWritten(dataWriter, dataScrambler.Layout(), reversed ? decoder.body.data() : packed.data(), d,
                                     decoder.payload.data());
            }
        }
        return 2 * written > checked;
    };
    const OligoEncoder* writer = writtenBySeedRule() ? &dataWriter : nullptr;
    // Reads most of which err somewhere are clustered instead; reads of
    // which many err keep the store for that, should the placing by
    // address fail.
    if (!byConsensus_) {
        constexpr std::uint64_t kSampleReads = 4096;
        Decoder decoder(dataScrambler);
        std::vector<std::uint8_t> packed(stride);
        const std::uint64_t sampled = std::min(exactReads.reads, kSampleReads);
        std::uint64_t holds = 0;
        for (std::uint64_t r = 0; r < sampled; ++r) {
            store.ReadAt(exactReads, r, packed.data());
            for (bool reversed : {false, true}) {
                const DecodedOligo d = decoder.Decode(packed.data(), reversed);
                if (d.checkHolds && d.address < total) {
                    ++holds;
                    break;
                }
            }
        }
        const double holding = sampled == 0 ? 0.0 : static_cast<double>(holds) / static_cast<double>(sampled);
        if (holding < kLeastShareByAddress) {
            wantsConsensus_ = true;
            result.outcome = RecoverOutcome::NotEnough;
            result.message = "too few reads hold their check";
            return result;
        }
        readsKept_ = holding < kShareReleasingReads;
    } else {
        readsKept_ = false;
    }

    Begin(limits_, "filing");
    // Every read filed under the address ranges of the readings it may be
    // taken in. Reads that stayed in memory make one range of all
    // addresses; reads beyond the budget, as many ranges as make each one's
    // entries fit the budget when read back (a read is filed at most twice).
    // Reads a letter or two short or long (a letter lost or added, or two)
    // are filed as well: their seed and address lie at their ends.
    const std::pair<ReadKind, int> indelKinds[] = {{kOneShort, -1}, {kOneLong, 1}, {kTwoShort, -2}, {kTwoLong, 2}};
    std::vector<std::pair<ReadKind, LengthStore*>> indelStores;
    for (const auto& [kind, extra] : indelKinds) {
        if (store.lengths.count(length + extra)) indelStores.emplace_back(kind, &store.lengths[length + extra]);
    }
    const std::size_t entryStride = StrideOf(length + kMostIndelLetters);
    const std::size_t entryBytes = kEntryHead + entryStride;
    std::uint64_t filed = exactReads.reads;
    for (const auto& [kind, indels] : indelStores) filed += indels->reads;
    const std::size_t bucketCount =
        !store.spilling ? 1
                        : static_cast<std::size_t>(std::clamp<std::uint64_t>(
                              (2 * filed * entryBytes + store.limit - 1) / std::max<std::size_t>(store.limit, 1), 1,
                              std::max<std::uint64_t>(total, 1)));
    const std::uint64_t span = std::max<std::uint64_t>(1, (total + bucketCount - 1) / bucketCount);
    auto bucketOf = [&](std::uint32_t address) { return static_cast<std::size_t>(address / span); };
    // One more range after the address ranges: the reads of the body length
    // whose readings name no address, for their rescue.
    const std::size_t orphans = bucketCount;
    Buckets buckets(bucketCount + 1, entryBytes, store.spilling ? &store.file : nullptr, store.limit);
    if (!store.spilling) buckets.Reserve(0, filed);  // one range: every read filed once
    Tally filing;
    const HeaderLookalike headerLookalike(headerScrambler, static_cast<std::uint32_t>(HeaderCopiesOf(chosenHeader.version) * chosenHeader.pieces));
    // Reads kept for the clustering while their entries fill memory: the
    // budget counts both, and what it cannot hold of the reads goes to the
    // file as it is filed (read back only if the clustering runs).
    store.moveVisitedToFile = readsKept_ && !store.spilling && store.held + filed * entryBytes > store.limit;
    {
        std::vector<std::vector<EntryHead>> heads;
        store.Visit(exactReads, !readsKept_, [&](const std::vector<ChunkView>& views) {
            heads.resize(views.size());
            for (std::size_t v = 0; v < views.size(); ++v) heads[v].assign(views[v].count, EntryHead{{kNoReading, kNoReading}, 0, kExact});
            ForEachPiece(cores, views, [&](std::size_t v, std::size_t begin, std::size_t end) {
                Decoder decoder(dataScrambler);
                decoder.writer = writer;
                const ChunkView& view = views[v];
                auto header = std::lower_bound(headerReads.begin(), headerReads.end(), view.first + begin);
                for (std::size_t r = begin; r < end; ++r) {
                    if (header != headerReads.end() && *header == view.first + r) {
                        ++header;
                        heads[v][r].kind = kHeaderRead;  // filed nowhere
                        continue;
                    }
                    if (headerLookalike.Is(view.data + r * stride, length)) {
                        heads[v][r].kind = kHeaderLookalike;  // filed nowhere either
                        continue;
                    }
                    EntryHead& head = heads[v][r];
                    for (int o = 0; o < 2; ++o) {
                        const DecodedOligo d = decoder.Decode(view.data + r * stride, o == 1);
                        if (d.address >= total) continue;
                        head.code[o] = (d.address << 8) | static_cast<std::uint32_t>(d.seed);
                        if (d.checkHolds) head.holds = static_cast<std::uint8_t>(head.holds | (1 << o));
                    }
                }
            });
            for (std::size_t v = 0; v < views.size(); ++v) {
                for (std::size_t r = 0; r < views[v].count; ++r) {
                    const EntryHead& head = heads[v][r];
                    filing.rejectedCheck += head.kind == kHeaderLookalike;
                    if (head.kind != kExact) continue;
                    const std::uint8_t* packed = views[v].data + r * stride;
                    if (!head.exists(0) && !head.exists(1)) {
                        ++filing.rejectedCheck;
                        PutEntry(head, packed, stride, buckets.Add(orphans));
                        continue;
                    }
                    const std::size_t b0 = head.exists(0) ? bucketOf(head.address(0)) : SIZE_MAX;
                    const std::size_t b1 = head.exists(1) ? bucketOf(head.address(1)) : SIZE_MAX;
                    if (b0 != SIZE_MAX) PutEntry(head, packed, stride, buckets.Add(b0));
                    if (b1 != SIZE_MAX && b1 != b0) PutEntry(head, packed, stride, buckets.Add(b1));
                }
            }
        });
        const int tailLetters = dataScrambler.Layout().tailBits() / 2;
        for (const auto& indelStore : indelStores) {
            // Named copies, not bindings: the lambdas below capture them.
            const ReadKind kind = indelStore.first;
            LengthStore* const indels = indelStore.second;
            const int readLength = length + ExtraLetters(kind);
            const std::size_t readStride = indels->stride;
            store.Visit(*indels, !readsKept_, [&](const std::vector<ChunkView>& views) {
                heads.resize(views.size());
                for (std::size_t v = 0; v < views.size(); ++v) heads[v].resize(views[v].count);
                ForEachPiece(cores, views, [&](std::size_t v, std::size_t begin, std::size_t end) {
                    Letters letters, body(static_cast<std::size_t>(length));
                    std::vector<std::uint8_t> packedBody(stride), payload(p);
                    const ChunkView& view = views[v];
                    for (std::size_t r = begin; r < end; ++r) {
                        if (headerLookalike.Is(view.data + r * readStride, readLength)) {
                            heads[v][r] = EntryHead{{kNoReading, kNoReading}, 0, kind};
                            continue;
                        }
                        heads[v][r] = IndelHead(view.data + r * readStride, readLength, length, tailLetters, dataScrambler,
                                                total, kind, letters, body, packedBody, payload);
                    }
                });
                for (std::size_t v = 0; v < views.size(); ++v) {
                    for (std::size_t r = 0; r < views[v].count; ++r) {
                        const EntryHead& head = heads[v][r];
                        const std::uint8_t* packed = views[v].data + r * readStride;
                        const std::size_t b0 = head.exists(0) ? bucketOf(head.address(0)) : SIZE_MAX;
                        const std::size_t b1 = head.exists(1) ? bucketOf(head.address(1)) : SIZE_MAX;
                        if (b0 != SIZE_MAX) PutEntry(head, packed, readStride, buckets.Add(b0));
                        if (b1 != SIZE_MAX && b1 != b0) PutEntry(head, packed, readStride, buckets.Add(b1));
                    }
                }
            });
        }
        buckets.Seal();
    }
    store.moveVisitedToFile = false;
    if (!readsKept_) store.lengths.clear();
    std::vector<std::uint8_t> scratch;

    // The seed of each address: the one most of its checked reads carry,
    // so that a read whose check holds by chance in the wrong orientation
    // cannot speak for an address. An address none of whose reads checks
    // (each has an error somewhere) still has its seed and address
    // repeated across its reads; chance pairs of other readings rarely
    // repeat as often. Every reading of an address is filed in its range,
    // so each range elects its own addresses' seeds.
    std::vector<std::int16_t> seedOf(static_cast<std::size_t>(total), -1);
    std::vector<std::uint32_t> bestVotes(static_cast<std::size_t>(total), 0);
    auto elect = [&](std::vector<std::uint32_t>& votes, std::uint32_t leastVotes, const std::vector<bool>* settled) {
        ElectSeeds(votes, leastVotes, settled, bestVotes, seedOf, cores);
    };
    // Each address range in turn: the readings that `take` lets vote there
    // (those naming an address of range b), then the election.
    std::vector<std::uint32_t> votes;
    auto electInRanges = [&](std::uint32_t leastVotes, const std::vector<bool>* settled, auto take, auto prepare) {
        for (std::size_t b = 0; b < bucketCount; ++b) {
            const std::vector<std::uint8_t>& entries = buckets.Load(b, scratch);
            prepare(entries);
            // The votes gathered on the cores, piece by piece (their order
            // is no matter: the election sorts them).
            const std::size_t count = entries.size() / entryBytes;
            std::vector<std::vector<std::uint32_t>> gathered((count + kPieceReads * 8 - 1) / (kPieceReads * 8));
            cores.ForEach(gathered.size(), [&](std::size_t piece) {
                std::vector<std::uint32_t>& found = gathered[piece];
                for (std::size_t e = piece * kPieceReads * 8; e < std::min(count, (piece + 1) * kPieceReads * 8); ++e) {
                    const EntryHead head = HeadOf(entries.data() + e * entryBytes);
                    for (int o = 0; o < 2; ++o) {
                        if (take(head, o, e) && bucketOf(head.address(o)) == b) found.push_back(head.code[o]);
                    }
                }
            });
            votes.clear();
            for (std::vector<std::uint32_t>& found : gathered) {
                votes.insert(votes.end(), found.begin(), found.end());
                FreeMemory(found);
            }
            elect(votes, leastVotes, settled);
        }
    };
    // Reads whose check holds in one orientation vote for that reading.
    const auto nothingToPrepare = [](const std::vector<std::uint8_t>&) {};
    electInRanges(1, nullptr, [](const EntryHead& head, int o, std::size_t) { return head.holds == (o == 0 ? 1 : 2); },
                  nothingToPrepare);
    std::vector<bool> settled(static_cast<std::size_t>(total));
    for (std::size_t address = 0; address < total; ++address) settled[address] = seedOf[address] >= 0;
    // An oligo whose letters are valid read backwards too (one in 2^c) has
    // reads whose both readings check, which elected nothing above: its
    // address would have no seed and its reads no place. Where one of the
    // two addresses has none yet, those reads elect it, and the other
    // reading (by chance) elects nothing where reads of its own settled it.
    electInRanges(1, &settled, [](const EntryHead& head, int o, std::size_t) { return head.holds == 3 && head.exists(o); },
                  nothingToPrepare);
    for (std::size_t address = 0; address < total; ++address) settled[address] = seedOf[address] >= 0;
    // A read with an error whose one reading already fits a settled address
    // belongs there: its other reading is the same letters read backwards,
    // which all the erring reads of that oligo repeat alike, and would
    // outvote the true reads of an address none of whose reads checks.
    // Reads a letter short or long vote here too (their check is never
    // read: it holds for none of them): their seed and address are read
    // from both ends, and stand as read unless the letter lost or added
    // lies there.
    const auto fitsSettled = [&](const EntryHead& head, int o) {
        return head.exists(o) && settled[head.address(o)] && seedOf[head.address(o)] == head.seed(o);
    };
    // So does a read that one changed letter of its seed or address makes
    // fit a settled address with its check holding: an oligo's reads with
    // such an error all still carry its backward reading, and would take
    // that address from its own reads.
    const std::vector<std::int16_t> settledSeeds = seedOf;
    std::vector<char> voter;  // per entry of the range: its readings vote
    electInRanges(
        2, &settled, [&](const EntryHead& head, int o, std::size_t e) { return voter[e] && head.exists(o); },
        [&](const std::vector<std::uint8_t>& entries) {
            const std::size_t count = entries.size() / entryBytes;
            voter.assign(count, 0);
            cores.ForEach((count + kPieceReads - 1) / kPieceReads, [&](std::size_t piece) {
                Letters letters(static_cast<std::size_t>(length));
                std::vector<std::uint8_t> body(stride), payload(p), fixed;
                for (std::size_t e = piece * kPieceReads; e < std::min(count, (piece + 1) * kPieceReads); ++e) {
                    const std::uint8_t* entry = entries.data() + e * entryBytes;
                    const EntryHead head = HeadOf(entry);
                    if (head.holds != 0 || fitsSettled(head, 0) || fitsSettled(head, 1)) continue;
                    std::uint32_t code = kNoReading;
                    voter[e] = head.kind != kExact ||
                               !RescueRead(entry + kEntryHead, dataScrambler, writer, settledSeeds, letters, body, payload, fixed, code);
                }
            });
        });
    FreeMemory(votes);
    FreeMemory(bestVotes);

    Tally placing;
    // Reads that fit nowhere, rescued where one changed letter of their seed
    // or address makes them fit and check; filed anew under their address.
    Buckets rescued(bucketCount, entryBytes, store.spilling ? &store.file : nullptr, store.limit);
    {
        std::vector<std::vector<std::uint8_t>> fixedEntries;
        for (std::size_t b = 0; b <= bucketCount; ++b) {
            const std::vector<std::uint8_t>& entries = buckets.Load(b, scratch);
            const std::size_t count = entries.size() / entryBytes;
            std::vector<char> lost(count, 0);
            for (std::size_t e = 0; e < count; ++e) {
                const EntryHead head = HeadOf(entries.data() + e * entryBytes);
                if (head.kind != kExact) continue;
                bool either = false;
                const std::size_t home = !head.exists(0) && !head.exists(1) ? orphans
                                         : head.exists(0) ? bucketOf(head.address(0)) : bucketOf(head.address(1));
                lost[e] = home == b && (b == orphans || ChosenReading(head, seedOf, either) < 0);
            }
            std::vector<std::size_t> lostEntries;
            for (std::size_t e = 0; e < count; ++e) {
                if (lost[e]) lostEntries.push_back(e);
            }
            std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> found(lostEntries.size());
            cores.ForEach((lostEntries.size() + kPieceReads - 1) / kPieceReads, [&](std::size_t piece) {
                Letters letters(static_cast<std::size_t>(length));
                std::vector<std::uint8_t> body(stride), payload(p), fixed;
                for (std::size_t i = piece * kPieceReads; i < std::min(lostEntries.size(), (piece + 1) * kPieceReads); ++i) {
                    std::uint32_t code = kNoReading;
                    if (RescueRead(entries.data() + lostEntries[i] * entryBytes + kEntryHead, dataScrambler, writer, seedOf, letters,
                                   body, payload, fixed, code)) {
                        found[i] = {code, fixed};
                    }
                }
            });
            for (const auto& [code, fixed] : found) {
                if (fixed.empty()) continue;
                const EntryHead head{{code, kNoReading}, 1, kExact};
                PutEntry(head, fixed.data(), stride, rescued.Add(bucketOf(code >> 8)));
                ++placing.rescued;
            }
        }
        rescued.Seal();
        buckets.Release(orphans);
    }
    std::vector<std::uint8_t> rescuedScratch;
    std::vector<std::uint8_t> oligoBytes(static_cast<std::size_t>(total) * p, 0);
    std::vector<std::uint8_t> have(static_cast<std::size_t>(total), 0);
    // Oligos taken from one read when the vote tied: used only where the
    // codewords cannot do without them; first those that other reads of
    // the address stand close to, last those read once (Certainty).
    std::vector<std::uint8_t> tentative(static_cast<std::size_t>(total), kSettled);
    // Addresses whose reads of the body length made no oligo: their
    // payload as read stays in oligoBytes, for the codewords to weigh.
    std::vector<std::uint8_t> misread(static_cast<std::size_t>(total), 0);
    report.oligos.resize(static_cast<std::size_t>(total));
    Begin(limits_, "voting");
    for (std::size_t b = 0; b < bucketCount; ++b) {
        const std::vector<std::uint8_t>& entries = buckets.Load(b, scratch);
        const std::vector<std::uint8_t>& more = rescued.Load(b, rescuedScratch);
        const std::uint64_t low = b * span, high = std::min<std::uint64_t>(total, low + span);
        if (low >= high) continue;
        // Each entry placed, as (entry << 2 | role) under its address: 0 and 1
        // a read taken forward or reversed, 2 one taken forward that fits
        // backwards too, 3 the same read at its backward reading's address.
        // Entries one letter short or long take roles 0 and 1. The rescued
        // reads follow the range's own entries.
        constexpr std::uint32_t kReversed = 1, kEither = 2, kBackwards = 3;
        const std::size_t ownCount = entries.size() / entryBytes;
        const std::size_t count = ownCount + more.size() / entryBytes;
        auto entryAt = [&](std::size_t e) {
            return e < ownCount ? entries.data() + e * entryBytes : more.data() + (e - ownCount) * entryBytes;
        };
        // The entries [begin, end) placed under the addresses they vote
        // for; returns the reads of this range that fit nowhere.
        auto place = [&](std::size_t begin, std::size_t end, auto emit) {
            std::uint64_t rejected = 0;
            for (std::size_t e = begin; e < end; ++e) {
                const EntryHead head = HeadOf(entryAt(e));
                const auto item = static_cast<std::uint32_t>(e << 2);
                if (head.kind != kExact) {
                    // An indel read goes where exactly one of its readings
                    // fits; one that fits two addresses goes to both as one
                    // of two, as a read of the body length does.
                    bool fits[2];
                    for (int o = 0; o < 2; ++o) fits[o] = head.exists(o) && seedOf[head.address(o)] == head.seed(o);
                    if (fits[0] != fits[1]) {
                        const int o = fits[0] ? 0 : 1;
                        if (bucketOf(head.address(o)) == b) emit(head.address(o), item | static_cast<std::uint32_t>(o));
                    } else if (fits[0] && head.address(0) != head.address(1)) {
                        if (bucketOf(head.address(0)) == b) emit(head.address(0), item | kEither);
                        if (bucketOf(head.address(1)) == b) emit(head.address(1), item | kBackwards);
                    }
                    continue;
                }
                bool either = false;
                const int chosen = ChosenReading(head, seedOf, either);
                // A read filed twice is counted in the range of its first reading.
                const std::size_t home = head.exists(0) ? bucketOf(head.address(0)) : bucketOf(head.address(1));
                if (chosen < 0) {
                    rejected += home == b;
                    continue;
                }
                if (bucketOf(head.address(chosen)) == b) {
                    emit(head.address(chosen), item | (either ? kEither : static_cast<std::uint32_t>(chosen)));
                }
                if (either && bucketOf(head.address(1)) == b) emit(head.address(1), item | kBackwards);
            }
            return rejected;
        };
        // Under each address in the order they came (a counting sort), on
        // the cores: each part of the entries counts its items per address,
        // and then writes them from where the parts before it leave off.
        // The parts' counts take no more than the items themselves.
        const auto addresses = static_cast<std::size_t>(high - low);
        const std::size_t parts =
            std::clamp<std::size_t>(std::min(count / (kPieceReads * 8), count / std::max<std::size_t>(addresses, 1)), 1, cores.Threads());
        auto partBegin = [&](std::size_t part) { return count * part / parts; };
        std::vector<std::vector<std::uint32_t>> nextOf(parts);
        std::vector<std::uint64_t> rejectedIn(parts, 0);
        cores.ForEach(parts, [&](std::size_t part) {
            std::vector<std::uint32_t>& counts = nextOf[part];
            counts.assign(addresses, 0);
            rejectedIn[part] = place(partBegin(part), partBegin(part + 1), [&](std::uint32_t address, std::uint32_t) { ++counts[address - low]; });
        });
        std::vector<std::uint32_t> firstItem(addresses + 1, 0);
        for (std::size_t a = 0; a < addresses; ++a) {
            std::uint32_t at = firstItem[a];
            for (std::vector<std::uint32_t>& counts : nextOf) {
                const std::uint32_t n = counts[a];
                counts[a] = at;
                at += n;
            }
            firstItem[a + 1] = at;
        }
        std::vector<std::uint32_t> items(firstItem[addresses]);
        cores.ForEach(parts, [&](std::size_t part) {
            std::vector<std::uint32_t>& next = nextOf[part];
            place(partBegin(part), partBegin(part + 1), [&](std::uint32_t address, std::uint32_t item) { items[next[address - low]++] = item; });
        });
        FreeMemory(nextOf);
        for (const std::uint64_t rejected : rejectedIn) placing.rejectedCheck += rejected;
        // Each address's vote, on all cores in slices of addresses.
        const std::size_t slices = std::max<std::size_t>(1, std::min<std::size_t>(64, addresses / 256));
        std::vector<Tally> sliceTally(slices);
        std::vector<ErrorProfile> sliceErrors(slices);
        cores.ForEach(slices, [&](std::size_t slice) {
            Decoder decoder(dataScrambler);
            decoder.writer = writer;
            decoder.seedOf = &seedOf;
            decoder.settled = &settled;
            Tally& tally = sliceTally[slice];
            std::vector<Letters> votes, eitherWay, realigning, realigningEither;
            std::vector<std::uint8_t> consensus(stride), realignedPayload(p);
            Letters consensusLetters(static_cast<std::size_t>(length)), readLetters;
            std::vector<std::uint8_t> payload(p);
            for (std::size_t n = addresses * slice / slices; n < addresses * (slice + 1) / slices; ++n) {
                const std::uint64_t a = low + n;
                OligoState& state = report.oligos[a];
                state.state = kOligoMissing;
                votes.clear();
                eitherWay.clear();
                std::size_t indelFirst = firstItem[n + 1], exactOnes = 0;
                for (std::uint32_t i = firstItem[n]; i < firstItem[n + 1]; ++i) {
                    const std::uint8_t* entry = entryAt(items[i] >> 2);
                    if (static_cast<ReadKind>(entry[8] >> 2) != kExact) {
                        indelFirst = i;
                        break;
                    }
                    const std::uint32_t role = items[i] & 3;
                    std::vector<Letters>& to = role >= kEither ? eitherWay : votes;
                    to.emplace_back(static_cast<std::size_t>(length));
                    ReadLetters(entry + kEntryHead, length, role == kReversed || role == kBackwards, to.back().data());
                    exactOnes += role != kBackwards;
                }
                state.reads = static_cast<std::uint32_t>(votes.size() + eitherWay.size());
                tally.readsUsed += exactOnes;
                for (std::size_t i = indelFirst; i < firstItem[n + 1]; ++i) tally.indelPlaced += (items[i] & 3) != kBackwards;
                std::size_t exact = votes.size();
                if (exact == 0 && eitherWay.empty() && indelFirst == firstItem[n + 1]) continue;
                state.reads += static_cast<std::uint32_t>(firstItem[n + 1] - indelFirst);
                if (exact > 0 && firstItem[n + 1] > indelFirst) {
                    Consensus(votes, length, consensusLetters.data());
                    for (std::uint32_t i = static_cast<std::uint32_t>(indelFirst); i < firstItem[n + 1]; ++i) {
                        const std::uint8_t* entry = entryAt(items[i] >> 2);
                        // Reads two letters off and those that fit here only
                        // as one of two wait for the aligned vote; rescued
                        // reads (after the range's own) have the body length.
                        const int readLength = length + ExtraLetters(static_cast<ReadKind>(entry[8] >> 2));
                        if (std::abs(readLength - length) > 1 || (items[i] & 3) >= kEither) continue;
                        readLetters.resize(static_cast<std::size_t>(readLength));
                        ReadLetters(entry + kEntryHead, readLength, (items[i] & 3) == kReversed, readLetters.data());
                        votes.emplace_back();
                        if (readLength == length) {
                            votes.back() = readLetters;
                        } else {
                            Align(readLetters.data(), readLength, consensusLetters.data(), length, votes.back());
                        }
                    }
                    tally.readsUsed += firstItem[n + 1] - indelFirst;
                }
                // The vote first; failing it, the read that most often comes back
                // with its check holding (two reads of which one has an error
                // tie in the vote, yet one of them is right).
                // 0: no strict vote whose check holds; 1: one; 2: one whose
                // letters are valid read backwards too, a guess.
                auto strictVote = [&] {
                    if (votes.size() < 2 || !Consensus(votes, length, consensusLetters.data())) return kNoStrictVote;
                    PackLetters(consensusLetters.data(), length, consensus.data());
                    const DecodedOligo d = decoder.DecodeBody(consensus.data(), payload.data());
                    if (!d.checkHolds || d.address != a) return kNoStrictVote;
                    return ValidBackwards(consensusLetters.data(), length, decoder) ? kGuessedVote : kVoted;
                };
                StrictVote vote = strictVote();
                // A read far from the others (a letter inserted and another
                // lost further on shift all between; another oligo's read)
                // outvotes nobody, but it can break a strict majority: the
                // vote again without such reads, and what follows without them.
                if (vote == kNoStrictVote && DropStrays(votes, exact, length, consensusLetters)) vote = strictVote();
                // Where the errors of the address's own reads fall, against
                // letters the vote made sure of (consensus letters read here
                // are no reads, and are left out).
                const bool profiled = vote == kVoted && limits_.profileErrors && !byConsensus_;
                for (std::uint32_t i = firstItem[n]; profiled && i < firstItem[n + 1]; ++i) {
                    const std::uint8_t* entry = entryAt(items[i] >> 2);
                    if ((items[i] & 3) >= kEither) continue;
                    readLetters.resize(static_cast<std::size_t>(length + ExtraLetters(static_cast<ReadKind>(entry[8] >> 2))));
                    ReadLetters(entry + kEntryHead, static_cast<int>(readLetters.size()), (items[i] & 3) == kReversed, readLetters.data());
                    recover::AddToProfile(readLetters, consensusLetters, sliceErrors[slice]);
                }
                bool found = vote != kNoStrictVote;
                if (vote == kGuessedVote) tentative[a] = kCloseToOthers;
                if (!found && exact >= 1) {
                    found = TrustedRead(votes, exact, length, a, decoder, payload);
                    tentative[a] = !found ? kSettled : votes.size() >= 2 ? kCloseToOthers : kReadOnce;
                }
                if (!found && exact >= 2) {
                    // Last: the letters the reads disagree on, every way; one whose
                    // check holds is only a guess, which a codeword must prove.
                    found = GuessFromDisagreements(votes, exact, length, a, decoder, payload);
                    tentative[a] = found ? kReadOnce : kSettled;
                }
                if ((!found || tentative[a] != kSettled) && !eitherWay.empty()) {
                    // The reads that fit this address only as one of two: taken
                    // in only now, and only by a strict vote whose check holds,
                    // so that they cannot spoil the vote of the address's own
                    // reads (they may be another oligo's, read backwards).
                    votes.insert(votes.end(), eitherWay.begin(), eitherWay.end());
                    if (votes.size() >= 2 && Consensus(votes, length, consensusLetters.data())) {
                        PackLetters(consensusLetters.data(), length, consensus.data());
                        const DecodedOligo d = decoder.DecodeBody(consensus.data(), decoder.payload.data());
                        if (d.checkHolds && d.address == a) {
                            const bool guess = ValidBackwards(consensusLetters.data(), length, decoder);
                            if (!guess || !found) {
                                payload = decoder.payload;
                                found = true;
                                tentative[a] = guess ? kCloseToOthers : kSettled;
                            }
                        }
                    }
                }
                if (!found || (tentative[a] != kSettled && vote != kGuessedVote)) {
                    // The reads of the address aligned afresh, each in its
                    // own length; failing that, with the reads that fit here
                    // only as one of two. (A strict vote whose letters are
                    // valid read backwards too stays a guess however voted.)
                    realigning.clear();
                    realigningEither.clear();
                    for (std::uint32_t i = firstItem[n]; i < firstItem[n + 1]; ++i) {
                        const std::uint8_t* entry = entryAt(items[i] >> 2);
                        const auto kind = static_cast<ReadKind>(entry[8] >> 2);
                        const std::uint32_t role = items[i] & 3;
                        const int readLength = length + ExtraLetters(kind);
                        std::vector<Letters>& to = role >= kEither ? realigningEither : realigning;
                        to.emplace_back(static_cast<std::size_t>(readLength));
                        ReadLetters(entry + kEntryHead, readLength, role == kReversed || role == kBackwards, to.back().data());
                    }
                    Realigned realigned = RealignedVote(realigning, length, a, decoder, realignedPayload);
                    if (realigned == Realigned::None && !realigningEither.empty()) {
                        realigning.insert(realigning.end(), realigningEither.begin(), realigningEither.end());
                        realigned = RealignedVote(realigning, length, a, decoder, realignedPayload);
                    }
                    if (realigned == Realigned::Read || (realigned == Realigned::Guess && !found)) {
                        if (exact == 0 && !found) tally.readsUsed += firstItem[n + 1] - indelFirst;
                        payload = realignedPayload;
                        found = true;
                        tentative[a] = realigned == Realigned::Read ? kSettled : kReadOnce;
                    }
                }
                if (found) {
                    std::memcpy(oligoBytes.data() + a * p, payload.data(), p);
                    have[a] = 1;
                    state.state = kOligoRead;
                    ++tally.oligosRead;
                } else if (exact > 0) {
                    // The letters most of its reads of the body length
                    // give, check failing: their errors spoil a byte or
                    // two of the payload, where an erasure would lose it all.
                    votes.resize(exact);
                    Consensus(votes, length, consensusLetters.data());
                    PackLetters(consensusLetters.data(), length, consensus.data());
                    const DecodedOligo d = decoder.DecodeBody(consensus.data(), payload.data());
                    if (d.address == a && d.seed == seedOf[a]) {
                        std::memcpy(oligoBytes.data() + a * p, payload.data(), p);
                        misread[a] = 1;
                    }
                }
            }
        });
        for (const ErrorProfile& errors : sliceErrors) report.errors.Add(errors);
        for (const Tally& tally : sliceTally) {
            placing.readsUsed += tally.readsUsed;
            placing.indelPlaced += tally.indelPlaced;
            placing.oligosRead += tally.oligosRead;
        }
        // Addresses none of whose reads checks and whose vote made nothing:
        // another oligo without reads that check may have taken the seed,
        // its reads read backwards outnumbering the address's own. Those
        // name the address under a seed of their own: the seed its readings
        // carry most often besides the elected one, and those reads' vote.
        {
            std::vector<char> retry(addresses, 0);
            bool any = false;
            for (std::uint64_t a = low; a < high; ++a) {
                retry[a - low] = !have[a] && !settled[a] && seedOf[a] >= 0;
                any = any || retry[a - low];
            }
            struct Reading {
                std::uint32_t code, entry;
                int orientation;
            };
            std::vector<Reading> others;
            for (std::size_t e = 0; e < count && any; ++e) {
                const EntryHead head = HeadOf(entryAt(e));
                if (head.holds != 0) continue;
                for (int o = 0; o < 2; ++o) {
                    if (!head.exists(o) || bucketOf(head.address(o)) != b || !retry[head.address(o) - low]) continue;
                    if (head.seed(o) != seedOf[head.address(o)]) others.push_back({head.code[o], static_cast<std::uint32_t>(e), o});
                }
            }
            std::stable_sort(others.begin(), others.end(), [](const Reading& x, const Reading& y) { return x.code < y.code; });
            // The most common seed of each address's other readings, its
            // readings [first, first + count) of `others`.
            struct Candidate {
                std::uint32_t address;
                std::size_t first, count;
            };
            std::vector<Candidate> candidates;
            for (std::size_t i = 0; i < others.size();) {
                const std::uint32_t address = others[i].code >> 8;
                std::size_t best = i, bestCount = 0, end = i;
                while (end < others.size() && others[end].code >> 8 == address) {
                    std::size_t j = end;
                    while (j < others.size() && others[j].code == others[end].code) ++j;
                    if (j - end > bestCount) {
                        best = end;
                        bestCount = j - end;
                    }
                    end = j;
                }
                i = end;
                if (bestCount >= 2) candidates.push_back({address, best, bestCount});
            }
            // Their votes on the cores: each address is decided alone.
            constexpr std::size_t kCandidatesAPiece = 16;
            const std::size_t pieces = (candidates.size() + kCandidatesAPiece - 1) / kCandidatesAPiece;
            std::vector<std::uint64_t> readIn(pieces, 0);
            cores.ForEach(pieces, [&](std::size_t piece) {
                Decoder decoder(dataScrambler);
                decoder.seedOf = &seedOf;
                decoder.settled = &settled;
                std::vector<Letters> reads;
                std::vector<std::uint8_t> payload(p);
                const std::size_t last = std::min(candidates.size(), (piece + 1) * kCandidatesAPiece);
                for (std::size_t c = piece * kCandidatesAPiece; c < last; ++c) {
                    const Candidate& candidate = candidates[c];
                    reads.clear();
                    for (std::size_t r = candidate.first; r < candidate.first + candidate.count; ++r) {
                        const std::uint8_t* entry = entryAt(others[r].entry);
                        const int readLength = length + ExtraLetters(static_cast<ReadKind>(entry[8] >> 2));
                        reads.emplace_back(static_cast<std::size_t>(readLength));
                        ReadLetters(entry + kEntryHead, readLength, others[r].orientation == 1, reads.back().data());
                    }
                    const std::uint32_t address = candidate.address;
                    const Realigned realigned = RealignedVote(reads, length, address, decoder, payload);
                    if (realigned == Realigned::None) continue;
                    std::memcpy(oligoBytes.data() + std::size_t{address} * p, payload.data(), p);
                    have[address] = 1;
                    tentative[address] = realigned == Realigned::Read ? kSettled : kReadOnce;
                    report.oligos[address].state = kOligoRead;
                    report.oligos[address].reads = static_cast<std::uint32_t>(candidate.count);
                    ++readIn[piece];
                }
            });
            for (const std::uint64_t read : readIn) placing.oligosRead += read;
        }
        // Addresses left without a seed, their one read (or reads that
        // disagree) failing its check: a read naming one of them lends it
        // its payload as read, for the codewords to weigh. Not a read whose
        // other reading fits a seeded address (it is that oligo's, read
        // with errors: this reading is the wrong way round, a random
        // address under a random seed), nor one whose seed lies far along
        // the address's order of seeds: the writer keeps the first that
        // passes the screen, about one in six, so 95 % of oligos carry one
        // of the first 16 against 6 % of random seeds.
        constexpr int kSeedsMostOligosReach = 16;
        const auto fitsSeeded = [&](const EntryHead& head, int o) {
            return head.exists(o) && seedOf[head.address(o)] >= 0 && seedOf[head.address(o)] == head.seed(o);
        };
        const auto seedWithinReach = [&](std::uint32_t address, int seed) {
            const int first = static_cast<int>((address * 0x9E3779B1u) >> 24);
            return ((seed - first) & 0xFF) < kSeedsMostOligosReach;
        };
        {
            Decoder decoder(dataScrambler);
            Letters letters(static_cast<std::size_t>(length));
            std::vector<std::uint8_t> packed(stride), payload(p);
            for (std::size_t e = 0; e < count; ++e) {
                const std::uint8_t* entry = entryAt(e);
                const EntryHead head = HeadOf(entry);
                if (head.kind != kExact || head.holds != 0 || fitsSeeded(head, 0) || fitsSeeded(head, 1)) continue;
                for (int o = 0; o < 2; ++o) {
                    if (!head.exists(o)) continue;
                    const std::uint32_t address = head.address(o);
                    if (bucketOf(address) != b || have[address] || misread[address] || seedOf[address] >= 0) continue;
                    if (!seedWithinReach(address, head.seed(o))) continue;
                    ReadLetters(entry + kEntryHead, length, o == 1, letters.data());
                    PackLetters(letters.data(), length, packed.data());
                    const DecodedOligo d = decoder.DecodeBody(packed.data(), payload.data());
                    if (d.address != address) continue;
                    std::memcpy(oligoBytes.data() + std::size_t{address} * p, payload.data(), p);
                    misread[address] = 1;
                }
            }
        }
        buckets.Release(b);
        rescued.Release(b);
    }
    report.rejectedCheck += filing.rejectedCheck + placing.rejectedCheck - placing.rescued;
    report.readsUsed += placing.readsUsed + report.headerReads;
    report.rejectedLength -= placing.indelPlaced;
    report.oligosRead += placing.oligosRead;
    FreeMemory(scratch);
    FreeMemory(rescuedScratch);
    FreeMemory(seedOf);
    FreeMemory(settled);

    // The codewords rebuild what the reads lack, stripe by stripe.
    Begin(limits_, "codewords");
    // Oligos whose check held by chance yet that their rows contradict are
    // lost ones, for the codewords to rebuild.
    // Stripes on all cores: each touches only its own oligos.
    std::vector<std::vector<std::uint32_t>> contradicted(geometry.StripeCount());
    ForEachStripe(cores, geometry.StripeCount(), [&](std::size_t s, ErasureCode& code) {
        CodewordCheck codewordCheck(code, cores.Threads());
        contradicted[s] = codewordCheck.DropContradicted(geometry.StripeAt(s), payloadBytes, oligoBytes, have, tentative);
    });
    for (const std::vector<std::uint32_t>& addresses : contradicted) {
        for (const std::uint32_t address : addresses) {
            report.oligos[address].state = kOligoMissing;
            --report.oligosRead;
        }
    }
    FreeMemory(contradicted);
    std::vector<recover::StripeRebuild> rebuilt(geometry.StripeCount());
    ForEachStripe(cores, geometry.StripeCount(), [&](std::size_t s, ErasureCode& code) {
        RebuildStripe(geometry.StripeAt(s), payloadBytes, code, oligoBytes, have, tentative, report.oligos, rebuilt[s], misread);
    });
    std::vector<std::uint32_t> missing, unproved;  // unproved: oligos that only unproved tentative ones gave
    for (const recover::StripeRebuild& stripe : rebuilt) stripe.AddTo(report, missing, unproved);
    FreeMemory(rebuilt);
    // Unproved oligos turn missing again: a refusal either way, but one that
    // names what was lacking rather than blaming the digest.
    auto withdrawUnproved = [&] {
        for (const std::uint32_t address : unproved) {
            OligoState& state = report.oligos[address];
            if (state.state == kOligoMissing) continue;
            if (state.state == kOligoRead) --report.oligosRead;
            if (state.state == kOligoRebuilt) --report.oligosRebuilt;
            state.state = kOligoMissing;
            missing.push_back(address);
        }
        unproved.clear();
    };
    // A refusal names what is missing; the payloads go first, so that the
    // names never share the memory with them.
    auto refuse = [&] {
        FreeMemory(oligoBytes);
        result.missing.reserve(missing.size());
        for (const std::uint32_t address : missing) result.missing.push_back(report.NameOf(address));
        report.oligosMissing = 0;
        for (const OligoState& state : report.oligos) report.oligosMissing += state.state == kOligoMissing;
        result.outcome = RecoverOutcome::NotEnough;
        result.message = std::to_string(result.missing.size()) +
                         " oligos are missing from codewords that their redundancy cannot rebuild";
        return result;
    };
    if (!missing.empty()) {
        withdrawUnproved();
        return refuse();
    }
    for (const OligoState& state : report.oligos) report.oligosMissing += state.state == kOligoMissing;
    // Data oligos in file order: stripe by stripe, address order within;
    // the digest over them where they lie.
    Begin(limits_, "assembly");
    RestoredFile& file = result.file;
    std::uint64_t left = header.fileBytes;
    Sha256 digest;
    for (std::size_t s = 0; s < geometry.StripeCount() && left > 0; ++s) {
        const Stripe& stripe = geometry.StripeAt(s);
        const std::size_t offset = static_cast<std::size_t>(stripe.baseAddress) * p;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{stripe.dataCount} * p));
        digest.Update(oligoBytes.data() + offset, size);
        file.pieces_.push_back({offset, size});
        left -= size;
    }
    const bool digestHolds = left == 0 && digest.Final() == header.digest;
    if (!digestHolds) {
        file.pieces_.clear();
        if (!unproved.empty()) {
            withdrawUnproved();
            return refuse();
        }
        result.outcome = RecoverOutcome::DigestMismatch;
        result.message = "the rebuilt file does not match the digest recorded in the pool";
        return result;
    }
    file.size_ = header.fileBytes;
    file.payloads_ = std::move(oligoBytes);
    result.outcome = RecoverOutcome::Recovered;
    return result;
}

RecoverResult Recovery::Finish() {
    intake_->Drain();
    if (byConsensus_) return DecodeByAddress();
    RecoverResult byAddress = DecodeByAddress();
    if (byAddress.outcome == RecoverOutcome::Recovered || byAddress.outcome == RecoverOutcome::TwoPools || !readsKept_) {
        return byAddress;
    }
    RecoverResult byConsensus = RecoverByConsensus();
    // Without clusters whose oligo is known, the reads' errors are those the vote by address saw.
    if (byConsensus.report.errors.reads == 0) byConsensus.report.errors = byAddress.report.errors;
    if (byConsensus.outcome == RecoverOutcome::Recovered || wantsConsensus_ || !byAddress.headerRead) return byConsensus;
    // Both refused: the refusal that names fewer oligos missing.
    if (byConsensus.headerRead && byConsensus.outcome == RecoverOutcome::NotEnough &&
        byConsensus.missing.size() < byAddress.missing.size()) {
        return byConsensus;
    }
    return byAddress;
}

namespace {

// The stored reads one at a time, the lengths most reads have first (so
// that the clusters' first reads are seldom trimmed or flanked ones).
class StoredReads {
public:
    template <typename ReadAt>
    StoredReads(std::map<int, LengthStore>& lengths, ReadAt readAt) {
        for (auto& [length, held] : lengths) {
            if (held.reads > 0) groups_.push_back({length, &held, 0});
        }
        std::stable_sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.store->reads > b.store->reads; });
        std::uint64_t first = 0;
        for (Group& group : groups_) {
            group.first = first;
            first += group.store->reads;
        }
        count_ = static_cast<std::size_t>(first);
        readAt_ = readAt;
    }
    recover::ReadAccess Access() const {
        return {[this] { return count_; },
                [this](std::size_t read, Letters& letters) {
                    const auto group = std::upper_bound(groups_.begin(), groups_.end(), read,
                                                        [](std::size_t r, const Group& g) { return r < g.first; }) - 1;
                    thread_local std::vector<std::uint8_t> packed;
                    packed.resize(group->store->stride);
                    readAt_(*group->store, read - group->first, packed.data());
                    letters.resize(static_cast<std::size_t>(group->length));
                    UnpackLetters(packed.data(), group->length, letters.data());
                }};
    }

private:
    struct Group {
        int length;
        LengthStore* store;
        std::uint64_t first;
    };
    std::vector<Group> groups_;
    std::size_t count_ = 0;
    std::function<void(LengthStore&, std::uint64_t, std::uint8_t*)> readAt_;
};

// What a consensus is once the header is known: a data oligo (its
// address), a header oligo, or neither.
struct OligoKind {
    bool data = false, header = false;
    bool backwards = false;  // it reads against the oligo as written
    std::uint32_t address = 0;
};

class OligoTeller {
public:
    // `lettersCarryPrimers`: the letters told are whole oligos, primers
    // included, rather than bodies with their primers already taken off.
    OligoTeller(const PoolHeader& header, const Letters& forward, const Letters& closing, bool lettersCarryPrimers = true)
        : data_(header.poolId, DataLayout(header.length, header.totalOligos)), header_(kHeaderKey, HeaderLayout(header.length)),
          screen_(header.screen, Primers{forward, closing}, header.length), total_(header.totalOligos), length_(header.length),
          forward_(lettersCarryPrimers ? forward.size() : 0), closing_(lettersCarryPrimers ? closing.size() : 0) {
        // The writer's choice of seed is a second check only where the
        // primers it screened with are those given here.
        if (header.forwardPrimerLength == static_cast<int>(forward.size()) && header.reversePrimerLength == static_cast<int>(closing.size()) &&
            !screen_.PrimersBreakScreen()) {
            writer_ = std::make_unique<OligoEncoder>(data_, screen_);
        }
    }
    // Whether letters of the oligo's length are a data oligo as its writer
    // made it (its check holding, and its seed the writer's choice): a
    // test strong enough for a read mended by one edit, tried every way.
    // False without the writer's rule unless the check has 16 bits or more.
    // The body of data oligo `address` as its writer made it from `payload`;
    // none without the writer's rule.
    Letters WrittenBody(std::uint32_t address, const std::uint8_t* payload) const {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(data_.Layout().bodyBytes()));
        if (!writer_ || !writer_->Encode(address, payload, packed.data())) return {};
        Letters body(static_cast<std::size_t>(length_));
        UnpackLetters(packed.data(), length_, body.data());
        return body;
    }
    bool WrittenData(const Letters& letters) const {
        if (letters.size() != OligoLength() || (!writer_ && data_.Layout().checkBits < 16)) return false;
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(data_.Layout().bodyBytes()));
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(data_.Layout().payloadBytes));
        for (int o = 0; o < 2; ++o) {
            Letters body = BodyIn(letters, o == 1);
            PackLetters(body.data(), length_, packed.data());
            const DecodedOligo d = recover::DecodeData(data_, writer_.get(), packed.data(), payload.data());
            if (d.checkHolds && d.address < total_) return true;
        }
        return false;
    }
    Letters BodyIn(const Letters& letters, bool backwards) const {
        const std::size_t skip = backwards ? closing_ : forward_;
        Letters body(letters.begin() + static_cast<std::ptrdiff_t>(skip), letters.begin() + static_cast<std::ptrdiff_t>(skip) + length_);
        if (backwards) ReverseComplement(body.data(), body.size());
        return body;
    }
    std::size_t OligoLength() const { return forward_ + static_cast<std::size_t>(length_) + closing_; }
    OligoKind KindOf(const Letters& letters) const {
        OligoKind kind;
        if (letters.size() != OligoLength()) return kind;
        Letters body(letters.begin() + static_cast<std::ptrdiff_t>(forward_), letters.begin() + static_cast<std::ptrdiff_t>(forward_) + length_);
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(data_.Layout().bodyBytes()));
        // Room for either payload: a pool of more oligos than header
        // addresses gives a payload byte of its data oligos to the tail.
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(std::max(data_.Layout().payloadBytes, header_.Layout().payloadBytes)));
        const std::uint32_t top = (std::uint32_t{1} << kHeaderAddressBits) - 1;
        for (int o = 0; o < 2; ++o) {
            if (o == 1) {
                // Backwards the primers swap ends.
                body.assign(letters.begin() + static_cast<std::ptrdiff_t>(closing_), letters.begin() + static_cast<std::ptrdiff_t>(closing_) + length_);
                ReverseComplement(body.data(), body.size());
            }
            PackLetters(body.data(), length_, packed.data());
            const DecodedOligo d = DecodeOligo(data_, packed.data(), payload.data());
            kind.backwards = o == 1;
            if (d.checkHolds && d.address < total_) {
                kind.data = true;
                kind.address = d.address;
                return kind;
            }
            const DecodedOligo h = DecodeOligo(header_, packed.data(), payload.data());
            if (h.checkHolds && top - h.address < HeaderAddressSpan(header_.Layout().payloadBytes)) {
                kind.header = true;
                return kind;
            }
        }
        return kind;
    }

private:
    Scrambler data_, header_;
    ScreenTest screen_;
    std::unique_ptr<OligoEncoder> writer_;
    std::uint64_t total_;
    int length_;
    std::size_t forward_, closing_;
};

}  // namespace

RecoverResult Recovery::RecoverThroughInnerCode(const recover::ReadAccess& primed, const recover::Cores& cores) {
    RecoverResult result;
    const recover::ReadAccess access = recover::WithoutPrimers(primed, forward_, closing_);
    // Reads that do not gather by oligo are a pool's own oligos, read once
    // each, or no pool's reads at all: one clustering and the nearest
    // length read the first, and keep what the second costs to a pass.
    const bool gathered = recover::ReadsGatherLikeAPool(access, &cores);
    // Reads of 10 % errors and more share few 15-mers: they are clustered
    // again by shorter ones, 10-mers, then 9-mers where those leave the file
    // short (at 15 % errors a 10-mer is free of them one time in five). The
    // many reads of a large pool share short k-mers by chance more often:
    // there 12-mers (the shorter merge clusters of different oligos: of
    // 12,000 oligos' reads at 10 % errors and 20x, 10-mer clusters decoded
    // 95.6 % of the oligos, 12-mer ones 98.7 %).
    const bool large = access.count() >= 200000;
    const std::vector<recover::ClusterShape> shapes =
        large ? std::vector<recover::ClusterShape>{{12, 5}} : std::vector<recover::ClusterShape>{{10, 4}, {9, 4}};
    for (const recover::ClusterShape& shape : shapes) {
        RecoverResult attempt = InnerCodeAttempt(access, recover::ClusterReads(access, shape, &cores), cores, gathered ? SIZE_MAX : 1);
        if (attempt.outcome == RecoverOutcome::Recovered) return attempt;
        if (attempt.headerRead && (!result.headerRead || attempt.missing.size() < result.missing.size())) result = attempt;
        if (!gathered) break;
    }
    return result;
}

RecoverResult Recovery::InnerCodeAttempt(const recover::ReadAccess& access, const recover::ReadClusters& clusters,
                                         const recover::Cores& cores, std::size_t lengthsToTry) {
    RecoverResult result;
    std::vector<int> lengths = recover::InnerPlainLengths(access, clusters);
    lengths.resize(std::min(lengths.size(), lengthsToTry));
    for (const int plainLength : lengths) {
        // The plain bodies go in as reads without primers, twice where
        // several reads made them (as sure as two reads that agree).
        auto decode = [&](const recover::InnerBodies& made) {
            Recovery plain("", "", limits_);
            plain.byConsensus_ = true;
            for (std::size_t c = 0; c < made.bodies.size(); ++c) {
                if (made.bodies[c].empty()) continue;
                const std::string text = TextOf(made.bodies[c].data(), made.bodies[c].size());
                for (std::uint32_t copy = 0; copy < std::min<std::uint32_t>(made.reads[c], 2); ++copy) plain.AddRead(text);
            }
            return plain.Finish();
        };
        recover::InnerBodies bodies = recover::DecodeInnerBodies(access, clusters, plainLength, cores);
        result = decode(bodies);
        if (!result.headerRead || result.header.profile != kProfileNanopore) continue;
        // The header known, the clusters whose bodies fail their check are
        // searched again with a wider beam.
        const Scrambler data(result.header.poolId, DataLayout(plainLength, result.header.totalOligos));
        const Scrambler header(kHeaderKey, HeaderLayout(plainLength));
        const recover::PlainBodyTest holds = [&](const Letters& body) {
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(data.Layout().bodyBytes()));
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(data.Layout().payloadBytes));
            PackLetters(body.data(), plainLength, packed.data());
            const DecodedOligo d = DecodeOligo(data, packed.data(), payload.data());
            if (d.checkHolds && d.address < result.header.totalOligos) return true;
            return DecodeOligo(header, packed.data(), payload.data()).checkHolds;
        };
        if (result.outcome != RecoverOutcome::Recovered) {
            recover::WidenInnerBodies(bodies, access, clusters, plainLength, cores, holds);
            result = decode(bodies);
        }
        // The counts of the report in reads, not bodies.
        RecoverReport& report = result.report;
        report.readsRead = report_.readsRead;
        report.rejectedLetters = report_.rejectedLetters;
        report.rejectedLength = report_.rejectedLength;
        report.readsUsed = report.headerReads = 0;
        for (std::size_t c = 0; c < bodies.bodies.size(); ++c) {
            if (!bodies.bodies[c].empty() && holds(bodies.bodies[c])) report.readsUsed += bodies.reads[c];
        }
        report.rejectedCheck = report.readsRead - std::min(report.readsRead, report.readsUsed + report.rejectedLetters + report.rejectedLength);
        if (limits_.profileErrors) {
            std::vector<recover::ClusterOligo> oligos = recover::InnerClusterOligos(bodies.bodies, holds);
            if (result.outcome == RecoverOutcome::Recovered) {
                const auto rebuilt = recover::RebuiltInnerOligos(result.header, forward_, closing_, result.file.payloads_.data(), report.oligos);
                recover::MatchRebuiltByReads(access, clusters, rebuilt, oligos, cores);
            }
            report.errors = recover::ProfileOfClusters(access, clusters, oligos, {0, static_cast<std::size_t>(PhysicalLength(plainLength))}, cores);
        }
        break;
    }
    return result;
}

RecoverResult Recovery::RecoverByConsensus() {
    const recover::Cores cores(limits_.threads);
    Store& store = *store_;
    const StoredReads stored(store.lengths, [&store](LengthStore& held, std::uint64_t index, std::uint8_t* packed) {
        store.ReadAt(held, index, packed);
    });
    const recover::ReadAccess access = stored.Access();
    // Reads of a nanopore-profile pool hold no plain header: the plain
    // clustering and consensus would run to the end only to find none.
    // Where a sample says so, the inner code goes first; should it find no
    // header either, the plain path runs as it would have.
    const bool innerFirst = recover::ReadsLookInnerCoded(recover::WithoutPrimers(access, forward_, closing_), cores);
    if (innerFirst) {
        RecoverResult inner = RecoverThroughInnerCode(access, cores);
        if (inner.headerRead) {
            store.lengths.clear();
            readsKept_ = false;
            return inner;
        }
    }
    Begin(limits_, "clustering");
    recover::ReadClusters clusters = recover::ClusterReads(access, {}, &cores);
    Begin(limits_, "consensus");
    std::vector<recover::ClusterConsensus> consensus = recover::ConsensusOfEach(access, clusters, cores);
    recover::JoinAlikeClusters(access, clusters, consensus, cores);
    // Each consensus goes in as a read, twice where several reads made it
    // (so that it is as sure as two reads that agree). (A consensus mended
    // by turning its narrow calls passes its check by chance one try in
    // many; going in once, as a guess, it made too many oligos of flanked
    // reads tentative for the codewords: the codewords' own check of every
    // line that has a position to spare is what finds the wrong ones.)
    std::vector<Letters> fixed(consensus.size());
    auto decode = [&](const std::vector<const Letters*>& letters) {
        Recovery inner(forwardText_, reverseText_, limits_);
        inner.byConsensus_ = true;
        for (std::size_t c = 0; c < letters.size(); ++c) {
            const std::string text = TextOf(letters[c]->data(), letters[c]->size());
            const std::uint32_t copies = std::min<std::uint32_t>(consensus[c].reads, 2);
            for (std::uint32_t copy = 0; copy < copies; ++copy) inner.AddRead(text);
        }
        return inner.Finish();
    };
    std::vector<const Letters*> letters;
    for (const recover::ClusterConsensus& c : consensus) letters.push_back(&c.letters);
    RecoverResult result = decode(letters);
    if (!result.headerRead) {
        // No plain header among the consensus letters: the pool may be of
        // the nanopore profile, whose bodies only the inner code reads.
        RecoverResult inner = innerFirst ? RecoverResult{} : RecoverThroughInnerCode(access, cores);
        store.lengths.clear();
        readsKept_ = false;
        return inner.headerRead ? inner : result;
    }
    if (!limits_.profileErrors) store.lengths.clear();  // else once the reads are profiled
    readsKept_ = false;
    // The header known: each consensus made an oligo of the pool's length
    // where its doubts allow, and read again.
    // The store took the primers off every read it could (StoreRead), so the
    // consensus letters are bodies.
    const OligoTeller teller(result.header, forward_, closing_, false);
    // Letter strings tried per consensus: a wrong one passes the check once
    // in 64 tries or less (the codewords find it, or the digest refuses it).
    const int checkBits = DataLayout(result.header.length, result.header.totalOligos).checkBits;
    const std::uint64_t mostTries = std::uint64_t{1} << std::clamp(checkBits - 6, 2, 12);
    cores.ForEach(consensus.size(), [&](std::size_t c) {
        const auto body = recover::BodyOf(
            consensus[c], teller.OligoLength(),
            [&](const Letters& l) {
                const OligoKind kind = teller.KindOf(l);
                return kind.data || kind.header;
            },
            mostTries);
        if (body && *body != consensus[c].letters) {
            fixed[c] = *body;
        } else if (!body && consensus[c].reads <= 2) {
            // A read alone (or two that disagree): the one edit of it that
            // makes an oligo as its writer made it, when exactly one does.
            const auto mended = recover::OneEditFrom(consensus[c].letters, teller.OligoLength(),
                                                     [&](const Letters& l) { return teller.WrittenData(l); });
            if (mended) fixed[c] = *mended;
        }
    });
    bool anyFixed = false;
    for (std::size_t c = 0; c < consensus.size(); ++c) {
        if (!fixed[c].empty()) {
            letters[c] = &fixed[c];
            anyFixed = true;
        }
    }
    if (result.outcome != RecoverOutcome::Recovered && anyFixed) result = decode(letters);
    // The counts of the report in reads, not consensus letters.
    RecoverReport& report = result.report;
    report.readsRead = report_.readsRead;
    report.rejectedLetters = report_.rejectedLetters;
    report.rejectedLength = report_.rejectedLength;
    report.readsUsed = report.headerReads = 0;
    for (OligoState& state : report.oligos) state.reads = 0;
    std::vector<recover::ClusterOligo> oligos(limits_.profileErrors ? consensus.size() : 0);
    for (std::size_t c = 0; c < consensus.size(); ++c) {
        const OligoKind kind = teller.KindOf(*letters[c]);
        if (!kind.data && !kind.header) continue;
        if (!oligos.empty()) oligos[c] = recover::PlainClusterOligo(forward_, teller.BodyIn(*letters[c], kind.backwards), closing_, kind.backwards);
        report.readsUsed += consensus[c].reads;
        if (kind.header) report.headerReads += consensus[c].reads;
        if (kind.data && kind.address < report.oligos.size()) report.oligos[kind.address].reads += consensus[c].reads;
    }
    report.rejectedCheck = report.readsRead - report.readsUsed - report.rejectedLetters - report.rejectedLength;
    if (!oligos.empty()) {
        // The file had, the oligos the codewords rebuilt are known too.
        std::vector<Letters> rebuilt;
        const auto p = static_cast<std::size_t>(DataLayout(result.header.length, result.header.totalOligos).payloadBytes);
        for (std::uint32_t a = 0; result.outcome == RecoverOutcome::Recovered && a < report.oligos.size(); ++a) {
            const Letters body = report.oligos[a].state == kOligoRebuilt ? teller.WrittenBody(a, result.file.payloads_.data() + a * p) : Letters{};
            if (!body.empty()) rebuilt.push_back(recover::PlainClusterOligo(forward_, body, closing_, false).letters);
        }
        recover::MatchRebuilt(consensus, rebuilt, oligos, cores);
        report.errors = recover::ProfileOfClusters(access, clusters, oligos, {forward_.size(), static_cast<std::size_t>(result.header.length)}, cores);
        store.lengths.clear();
    }
    return result;
}

}  // namespace quenlix::pool
