#pragma once
// The placing by address, the path clean reads take, once the header is
// known: every read filed under the address ranges its two readings name
// (Filing.cpp); each address's seed elected by the reads that check, and
// reads that fit nowhere rescued by one changed letter (AddressElection.cpp);
// each address's reads voted into its oligo (AddressVoting.cpp). The
// codewords then rebuild what the reads lack (Assembly.cpp). One run's
// state is an AddressPlacing; its stages run in the order declared.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/PoolWriter.h"
#include "pool/Recovery.h"
#include "pool/recover/AddressVote.h"
#include "pool/recover/Cores.h"
#include "pool/recover/ReadStore.h"
#include "platform/SpillFile.h"

namespace quenlix::pool::recover {

// Gives a vector's memory back (assigning {} keeps its capacity).
template <typename Vector>
void FreeMemory(Vector& vector) {
    Vector().swap(vector);
}

// A read filed under an address range: both its readings, whether its
// check holds either way, which length it has, and its letters (packed, in
// the orientation it was read in).
constexpr std::uint32_t kNoReading = UINT32_MAX;
constexpr std::size_t kEntryHead = 9;
enum ReadKind : std::uint8_t { kExact = 0, kOneShort = 1, kOneLong = 2, kHeaderRead = 3, kHeaderLookalike = 4, kTwoShort = 5, kTwoLong = 6 };
constexpr int kMostIndelLetters = 2;  // reads this many letters short or long are filed too

// How many letters longer than the body a read of this kind is.
inline int ExtraLetters(ReadKind kind) {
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

inline void PutEntry(const EntryHead& head, const std::uint8_t* packed, std::size_t stride, std::uint8_t* entry) {
    std::memcpy(entry, head.code, 8);
    entry[8] = static_cast<std::uint8_t>(head.holds | (head.kind << 2));
    std::memcpy(entry + kEntryHead, packed, stride);
}

inline EntryHead HeadOf(const std::uint8_t* entry) {
    EntryHead head;
    std::memcpy(head.code, entry, 8);
    head.holds = entry[8] & 3;
    head.kind = static_cast<ReadKind>(entry[8] >> 2);
    return head;
}

// Which reading of an exact-length read places it (AddressElection.cpp).
int ChosenReading(const EntryHead& head, const std::vector<std::int16_t>& seedOf, bool& either);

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
    // Room for `entries` more at the end of a range, written by the caller
    // (from several threads, each its own part): a range whose block is
    // full goes out first, so a block grows past its size only by one
    // batch of entries, which FlushFull then writes out in one piece.
    std::uint8_t* Extend(std::size_t bucket, std::size_t entries) {
        std::vector<std::uint8_t>& held = memory_[bucket];
        if (file_ && held.size() >= blockEntries_ * entryBytes_) Flush(bucket);
        const std::size_t at = held.size();
        held.resize(at + entries * entryBytes_);
        return held.data() + at;
    }
    // The ranges whose blocks are full go out; a block grown past twice its
    // size gives its memory back.
    void FlushFull() {
        if (!file_) return;
        for (std::size_t b = 0; b < memory_.size(); ++b) {
            if (memory_[b].size() < blockEntries_ * entryBytes_) continue;
            Flush(b);
            if (memory_[b].capacity() > 2 * blockEntries_ * entryBytes_) FreeMemory(memory_[b]);
        }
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

// Files one batch of views' reads on the cores, each range's entries in
// the order of the reads, as one thread filing read after read would:
// each piece of reads counts what it files where, the ranges grow once by
// the batch's counts, and each piece writes its entries at its own place.
// headsOf(v, begin, end) works out the entries of reads [begin, end) of
// view v, on the piece's thread; then route(v, r, put) calls put(bucket,
// head, packed, stride) for every entry of read r, the same each time.
template <typename Heads, typename Route>
void FileInOrder(const Cores& cores, Buckets& buckets, std::size_t entryBytes, const std::vector<ChunkView>& views,
               const Heads& headsOf, const Route& route) {
    std::vector<std::array<std::size_t, 3>> pieces;
    for (std::size_t v = 0; v < views.size(); ++v) {
        for (std::size_t begin = 0; begin < views[v].count; begin += kPieceReads) {
            pieces.push_back({v, begin, std::min(views[v].count, begin + kPieceReads)});
        }
    }
    const std::size_t count = buckets.Count();
    std::vector<std::uint64_t> places(pieces.size() * count, 0);  // entries per piece and range, then their first place
    cores.ForEach(pieces.size(), [&](std::size_t i) {
        headsOf(pieces[i][0], pieces[i][1], pieces[i][2]);
        std::uint64_t* counted = places.data() + i * count;
        for (std::size_t r = pieces[i][1]; r < pieces[i][2]; ++r) {
            route(pieces[i][0], r, [&](std::size_t b, const EntryHead&, const std::uint8_t*, std::size_t) { ++counted[b]; });
        }
    });
    std::vector<std::uint8_t*> bases(count, nullptr);
    for (std::size_t b = 0; b < count; ++b) {
        std::uint64_t entries = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) entries += std::exchange(places[i * count + b], entries);
        if (entries > 0) bases[b] = buckets.Extend(b, static_cast<std::size_t>(entries));
    }
    cores.ForEach(pieces.size(), [&](std::size_t i) {
        std::uint64_t* next = places.data() + i * count;
        for (std::size_t r = pieces[i][1]; r < pieces[i][2]; ++r) {
            route(pieces[i][0], r, [&](std::size_t b, const EntryHead& head, const std::uint8_t* packed, std::size_t stride) {
                PutEntry(head, packed, stride, bases[b] + next[b]++ * entryBytes);
            });
        }
    });
    buckets.FlushFull();
}

// The counts that the reads of address ranges add to the report.
struct Tally {
    std::uint64_t readsUsed = 0, rejectedCheck = 0, indelPlaced = 0, oligosRead = 0, rescued = 0;
};

// One placing by address: what the header gave, the reads' entries filed
// per address range, each address's seed, and what the vote made of them.
class AddressPlacing {
public:
    struct Setup {
        ReadStore& store;
        const Cores& cores;
        int length;                                     // the body length
        const std::vector<std::uint64_t>& headerReads;  // indices of the header reads among the reads of that length
        std::uint32_t headerOligos;                     // the header's oligos, all copies
        const Scrambler& dataScrambler;
        const OligoEncoder* writer;  // the writer's seed rule as a second check, or none
        bool readsKept;              // the reads stay in the store after the filing (for the clustering)
        bool byConsensus;            // the reads are consensus letters
        bool profileErrors;          // count the reads' errors into the report
    };
    AddressPlacing(const Setup& setup, RecoverReport& report);

    void FileReads();      // every read under the ranges of its readings' addresses
    void ElectSeeds();     // each address's seed
    void RescueLost();     // reads one changed letter of seed or address places
    void VoteAddresses();  // each address's oligo from its reads; the counts into the report

    // After the vote: the payload of each address (held, or misread), and
    // whether it is held, how sure (Certainty), misread.
    std::vector<std::uint8_t> oligoBytes, have, tentative, misread;

private:
    // The entries of one address range as the vote reads them: the range's
    // own, then the reads rescued into it.
    struct Range {
        std::size_t b;
        std::uint64_t low, high;
        std::size_t addresses;
        const std::vector<std::uint8_t>& entries;
        const std::vector<std::uint8_t>& more;
        std::size_t entryBytes, ownCount, count;
        const std::uint8_t* At(std::size_t e) const {
            return e < ownCount ? entries.data() + e * entryBytes : more.data() + (e - ownCount) * entryBytes;
        }
    };
    void VoteRange(std::size_t b);
    // What one thread's votes work in, and what they add to the report.
    struct VoteScratch {
        explicit VoteScratch(const AddressPlacing& placing)
            : decoder(placing.dataScrambler), consensus(placing.stride), realignedPayload(placing.p), payload(placing.p),
              consensusLetters(static_cast<std::size_t>(placing.length)) {
            decoder.writer = placing.writer;
            decoder.seedOf = &placing.seedOf;
            decoder.settled = &placing.settled;
        }
        Decoder decoder;
        std::vector<Letters> votes, eitherWay, realigning, realigningEither;
        std::vector<std::uint8_t> consensus, realignedPayload, payload;
        Letters consensusLetters, readLetters;
        Tally tally;
        ErrorProfile errors;
    };
    // Every address of the range, on all cores.
    void VoteEach(const Range& range, const std::vector<std::uint32_t>& items, const std::vector<std::uint32_t>& firstItem);
    // Address `a`'s oligo from its reads, items [begin, end) of the range.
    void VoteAt(std::uint64_t a, const Range& range, const std::vector<std::uint32_t>& items, std::uint32_t begin, std::uint32_t end,
                VoteScratch& scratch);
    void RetryOtherSeeds(const Range& range);
    void LendSeedlessReads(const Range& range);
    std::size_t bucketOf(std::uint32_t address) const { return static_cast<std::size_t>(address / span); }

    ReadStore& store;
    const Cores& cores;
    const int length;
    LengthStore& exactReads;
    const std::size_t stride, p;
    const std::uint64_t total;
    const std::vector<std::uint64_t>& headerReads;
    const std::uint32_t headerOligos;
    const Scrambler headerScrambler;
    const Scrambler& dataScrambler;
    const OligoEncoder* const writer;
    const bool readsKept, byConsensus, profileErrors;
    RecoverReport& report;

    std::size_t entryBytes = 0, bucketCount = 0, orphans = 0;
    std::uint64_t span = 1;
    Buckets buckets{0, 0, nullptr, 0}, rescued{0, 0, nullptr, 0};
    Tally filing, placing;
    std::vector<std::int16_t> seedOf;
    std::vector<bool> settled;
    std::vector<std::uint8_t> scratch, rescuedScratch;
};

}  // namespace quenlix::pool::recover
