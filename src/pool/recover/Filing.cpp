#include "pool/recover/AddressPlacing.h"

#include <algorithm>

#include "pool/recover/AddressVote.h"

namespace quenlix::pool::recover {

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

}  // namespace

AddressPlacing::AddressPlacing(const Setup& setup, RecoverReport& report)
    : store(setup.store), cores(setup.cores), length(setup.length), exactReads(setup.store.lengths[setup.length]),
      stride(exactReads.stride), p(static_cast<std::size_t>(setup.dataScrambler.Layout().payloadBytes)),
      total(static_cast<std::uint64_t>(report.oligos.size())), headerReads(setup.headerReads), headerOligos(setup.headerOligos),
      headerScrambler(kHeaderKey, HeaderLayout(setup.length)), dataScrambler(setup.dataScrambler), writer(setup.writer),
      readsKept(setup.readsKept), byConsensus(setup.byConsensus), profileErrors(setup.profileErrors), report(report) {}

void AddressPlacing::FileReads() {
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
    entryBytes = kEntryHead + entryStride;
    std::uint64_t filed = exactReads.reads;
    for (const auto& [kind, indels] : indelStores) filed += indels->reads;
    bucketCount =
        !store.spilling ? 1
                        : static_cast<std::size_t>(std::clamp<std::uint64_t>(
                              (2 * filed * entryBytes + store.limit - 1) / std::max<std::size_t>(store.limit, 1), 1,
                              std::max<std::uint64_t>(total, 1)));
    span = std::max<std::uint64_t>(1, (total + bucketCount - 1) / bucketCount);
    // One more range after the address ranges: the reads of the body length
    // whose readings name no address, for their rescue.
    orphans = bucketCount;
    buckets = Buckets(bucketCount + 1, entryBytes, store.spilling ? &store.file : nullptr, store.limit);
    if (!store.spilling) buckets.Reserve(0, filed);  // one range: every read filed once
    const HeaderLookalike headerLookalike(headerScrambler, static_cast<std::uint32_t>(headerOligos));
    // Reads kept for the clustering while their entries fill memory: the
    // budget counts both, and what it cannot hold of the reads goes to the
    // file as it is filed (read back only if the clustering runs).
    store.moveVisitedToFile = readsKept && !store.spilling && store.held + filed * entryBytes > store.limit;
    {
        std::vector<std::vector<EntryHead>> heads;
        store.Visit(exactReads, !readsKept, [&](const std::vector<ChunkView>& views) {
            heads.resize(views.size());
            for (std::size_t v = 0; v < views.size(); ++v) heads[v].assign(views[v].count, EntryHead{{kNoReading, kNoReading}, 0, kExact});
            const auto headsOf = [&](std::size_t v, std::size_t begin, std::size_t end) {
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
            };
            FileInOrder(cores, buckets, entryBytes, views, headsOf, [&](std::size_t v, std::size_t r, const auto& put) {
                const EntryHead& head = heads[v][r];
                if (head.kind != kExact) return;
                const std::uint8_t* packed = views[v].data + r * stride;
                if (!head.exists(0) && !head.exists(1)) {
                    put(orphans, head, packed, stride);
                    return;
                }
                const std::size_t b0 = head.exists(0) ? bucketOf(head.address(0)) : SIZE_MAX;
                const std::size_t b1 = head.exists(1) ? bucketOf(head.address(1)) : SIZE_MAX;
                if (b0 != SIZE_MAX) put(b0, head, packed, stride);
                if (b1 != SIZE_MAX && b1 != b0) put(b1, head, packed, stride);
            });
            for (std::size_t v = 0; v < views.size(); ++v) {
                for (const EntryHead& head : heads[v]) {
                    filing.rejectedCheck += head.kind == kHeaderLookalike ||
                                            (head.kind == kExact && !head.exists(0) && !head.exists(1));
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
            store.Visit(*indels, !readsKept, [&](const std::vector<ChunkView>& views) {
                heads.resize(views.size());
                for (std::size_t v = 0; v < views.size(); ++v) heads[v].resize(views[v].count);
                const auto headsOf = [&](std::size_t v, std::size_t begin, std::size_t end) {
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
                };
                FileInOrder(cores, buckets, entryBytes, views, headsOf, [&](std::size_t v, std::size_t r, const auto& put) {
                    const EntryHead& head = heads[v][r];
                    const std::uint8_t* packed = views[v].data + r * readStride;
                    const std::size_t b0 = head.exists(0) ? bucketOf(head.address(0)) : SIZE_MAX;
                    const std::size_t b1 = head.exists(1) ? bucketOf(head.address(1)) : SIZE_MAX;
                    if (b0 != SIZE_MAX) put(b0, head, packed, readStride);
                    if (b1 != SIZE_MAX && b1 != b0) put(b1, head, packed, readStride);
                });
            });
        }
        buckets.Seal();
    }
    store.moveVisitedToFile = false;
    if (!readsKept) store.lengths.clear();
}

}  // namespace quenlix::pool::recover
