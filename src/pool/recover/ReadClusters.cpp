#include "pool/recover/ReadClusters.h"

#include <edlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace quenlix::pool::recover {

namespace {

constexpr std::size_t kMostChain = 48;  // entries looked at per k-mer (a k-mer of many clusters says little)
constexpr int kSureHits = 3;            // shared minimizers that need no edit distance to confirm

std::uint32_t Order(std::uint32_t kmer) {
    // A mixing of the k-mer's bits, so that runs and repeats are no likelier
    // minimizers than any other k-mer.
    std::uint32_t x = kmer * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return x;
}

// The index of the clusters' first reads: canonical k-mer to the clusters
// that hold it, with the strand they hold it on.
//
// Nearly every k-mer is one cluster's (most clusters are a read or two: at
// 10 MiB of reads, 14.5 million entries of 13.9 million k-mers), so a slot
// holds a k-mer's one entry itself, and only a k-mer of two clusters or
// more points into a chain of entries, kept in blocks of a fixed size (an
// index of millions of entries grows by a block at a time, never by a copy
// of itself beside the old one). The slots are spread over tables by the
// k-mer's mixed bits, each growing alone, by a quarter at a time: the whole
// never stands twice in memory while it grows, only one table of many, and
// the tables are never far emptier than they may be filled (doubling, they
// would be as little as 7/16 full: at 9 million k-mers, 128 MiB where 82
// hold them).
class KmerIndex {
public:
    KmerIndex() {
        for (Table& table : tables_) Resize(table, kFirstSlots);
    }
    void Add(std::uint32_t kmer, std::uint32_t cluster, bool forward) {
        if (cluster >= kChained >> 1) throw std::length_error("too many clusters of reads to index");
        const std::uint32_t entry = (cluster << 1) | (forward ? 1u : 0u);
        const std::uint32_t mixed = Order(kmer);
        Table& table = tables_[mixed >> kTableShift];
        // Filled up to 7/8 before it grows; the probes, eight slots a cache
        // line, stay within a few lines.
        if (8 * (table.used + 1) > 7 * table.slots.size()) Resize(table, table.slots.size() + table.slots.size() / 4);
        Slot& slot = table.slots[Find(table, kmer, mixed)];
        if (slot.key == kEmpty) {
            slot = {kmer, entry};
            ++table.used;
            return;
        }
        if ((slot.value & kChained) == 0) slot.value = kChained | Push({slot.value, kEnd});
        slot.value = kChained | Push({entry, slot.value & ~kChained});
    }
    // The clusters that hold the k-mer, the last one added first.
    template <typename Visit>
    void ForEach(std::uint32_t kmer, Visit visit) const {
        const std::uint32_t mixed = Order(kmer);
        const Table& table = tables_[mixed >> kTableShift];
        const Slot& slot = table.slots[Find(table, kmer, mixed)];
        if (slot.key == kEmpty) return;
        if ((slot.value & kChained) == 0) {
            visit(slot.value >> 1, (slot.value & 1) != 0);
            return;
        }
        std::size_t seen = 0;
        for (std::uint32_t e = slot.value & ~kChained; e != kEnd && seen < kMostChain; ++seen) {
            const Entry& entry = blocks_[e / kBlockEntries][e % kBlockEntries];
            visit(entry.cluster >> 1, (entry.cluster & 1) != 0);
            e = entry.next;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX, kEnd = UINT32_MAX >> 1;
    // A slot's value: one entry (cluster above the strand bit), or with this
    // bit the newest entry of its chain. Clusters thus number below 2^30,
    // chained entries below 2^31.
    static constexpr std::uint32_t kChained = 1u << 31;
    static constexpr int kTableShift = 26;  // 64 tables, by the top bits of the mixed k-mer
    static constexpr std::uint32_t kWithinTable = (1u << kTableShift) - 1;
    static constexpr std::size_t kFirstSlots = 1 << 10;
    static constexpr std::size_t kBlockEntries = std::size_t{1} << 18;  // 2 MiB
    struct Slot {
        std::uint32_t key, value;
    };
    struct Entry {
        std::uint32_t cluster;  // above the strand bit
        std::uint32_t next;     // the k-mer's entry before it
    };
    struct Table {
        std::vector<Slot> slots;
        std::size_t used = 0;
    };
    std::uint32_t Push(Entry entry) {
        if (entries_ % kBlockEntries == 0) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockEntries);
        }
        blocks_.back().push_back(entry);
        return static_cast<std::uint32_t>(entries_++);
    }
    static std::size_t Find(const Table& table, std::uint32_t kmer, std::uint32_t mixed) {
        // The mixed bits below the table's scaled to its size, whatever it is.
        const std::size_t size = table.slots.size();
        for (std::size_t slot = (static_cast<std::uint64_t>(mixed & kWithinTable) * size) >> kTableShift;;) {
            if (table.slots[slot].key == kEmpty || table.slots[slot].key == kmer) return slot;
            if (++slot == size) slot = 0;
        }
    }
    static void Resize(Table& table, std::size_t size) {
        std::vector<Slot> slots(size, Slot{kEmpty, 0});
        slots.swap(table.slots);
        for (const Slot& old : slots) {
            if (old.key != kEmpty) table.slots[Find(table, old.key, Order(old.key))] = old;
        }
    }
    std::array<Table, std::size_t{1} << (32 - kTableShift)> tables_;
    std::vector<std::vector<Entry>> blocks_;
    std::size_t entries_ = 0;
};

struct Hit {
    std::uint32_t cluster;
    int votes = 0, sameStrand = 0;
};

}  // namespace

std::vector<Minimizer> MinimizersOf(const Letters& letters, const ClusterShape& shape) {
    const int k = shape.kmer, windowLetters = shape.window;
    std::vector<Minimizer> out;
    const int n = static_cast<int>(letters.size());
    if (n < k + windowLetters - 1) return out;
    const std::uint32_t mask = (1u << (2 * k)) - 1;
    std::vector<Minimizer> kmers;
    kmers.reserve(static_cast<std::size_t>(n));
    std::uint32_t forward = 0, backward = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = letters[static_cast<std::size_t>(i)] & 3u;
        forward = ((forward << 2) | v) & mask;
        backward = (backward >> 2) | ((3u - v) << (2 * (k - 1)));
        if (i + 1 >= k) kmers.push_back(forward <= backward ? Minimizer{forward, true} : Minimizer{backward, false});
    }
    std::size_t last = SIZE_MAX;
    const auto window = static_cast<std::size_t>(windowLetters);
    for (std::size_t start = 0; start + window <= kmers.size(); ++start) {
        std::size_t best = start;
        for (std::size_t i = start + 1; i < start + window; ++i) {
            if (Order(kmers[i].kmer) < Order(kmers[best].kmer)) best = i;
        }
        if (best != last) out.push_back(kmers[best]);
        last = best;
    }
    return out;
}

int InfixDistance(const Letters& read, const Letters& reference, int most) {
    if (read.empty() || reference.empty()) return -1;
    const EdlibAlignResult result =
        edlibAlign(reinterpret_cast<const char*>(read.data()), static_cast<int>(read.size()), reinterpret_cast<const char*>(reference.data()),
                   static_cast<int>(reference.size()), edlibNewAlignConfig(most, EDLIB_MODE_HW, EDLIB_TASK_DISTANCE, nullptr, 0));
    const int distance = result.status == EDLIB_STATUS_OK ? result.editDistance : -1;
    edlibFreeAlignResult(result);
    return distance;
}

void ReadClusters::Members(std::vector<std::uint32_t>& begin, std::vector<std::uint32_t>& members) const {
    begin.assign(Count() + 1, 0);
    for (const std::uint32_t c : clusterOf) {
        if (c != kNoCluster) ++begin[c + 1];
    }
    for (std::size_t c = 0; c < Count(); ++c) begin[c + 1] += begin[c];
    members.assign(begin.back(), 0);
    std::vector<std::uint32_t> next(begin.begin(), begin.end() - 1);
    for (std::size_t r = 0; r < clusterOf.size(); ++r) {
        if (clusterOf[r] != kNoCluster) members[next[clusterOf[r]]++] = static_cast<std::uint32_t>(r);
    }
}

namespace {

// The reads of a block, looked up in parallel: their minimizers (the
// k-mer above the strand bit) and, per minimizer, the entries of the
// clusters made before the block that hold it (cluster above the strand
// bit, in the index's order). Their letters are fetched again only where a
// thin hit wants an edit distance.
struct BlockReads {
    std::vector<std::vector<std::uint32_t>> minimizers, earlier;
    std::vector<std::vector<std::uint8_t>> earlierPerMinimizer;
};

std::uint32_t Packed(const Minimizer& m) { return (m.kmer << 1) | (m.forward ? 1u : 0u); }

void CountHit(std::vector<Hit>& hits, std::uint32_t cluster, bool sameStrand) {
    auto hit = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.cluster == cluster; });
    if (hit == hits.end()) {
        hits.push_back({cluster});
        hit = hits.end() - 1;
    }
    ++hit->votes;
    hit->sameStrand += sameStrand;
}

}  // namespace

ReadClusters ClusterReads(const ReadAccess& reads, const ClusterShape& shape, const Cores* cores) {
    ReadClusters clusters;
    const std::size_t count = reads.count();
    clusters.clusterOf.assign(count, kNoCluster);
    clusters.reversed.assign(count, 0);
    KmerIndex index;
    Letters letters, first;
    std::vector<Hit> hits;
    // A read joins the cluster that shares most with it, which depends on
    // every cluster the reads before it made: the decisions run in order on
    // one thread. What does not depend on them runs on all cores, a block at
    // a time: fetching the reads, their minimizers, and their lookup among
    // the clusters made before the block (the index is only read then).
    // Within a block a read looks among the block's new clusters alone, in
    // an index of their own (small: a lookup in the large one costs a cache
    // miss or three, too many for one thread), which joins the large one
    // when the block is done. The first block, which makes most clusters,
    // is thus looked up exactly as one thread would, and a small input is
    // one block.
    // A block's minimizers and entries are held until it is decided, and
    // the memory the threads took for them stays with their heaps: blocks
    // of 8,192 reads raised the peak of 1 MiB of reads by 5 MiB, of 2,048
    // by under 2, and still keep the threads busy.
    constexpr std::size_t kBlockReads = 1 << 11;
    constexpr std::size_t kPieceOfBlock = 128;
    BlockReads block;
    for (std::size_t blockStart = 0; blockStart < count; blockStart += kBlockReads) {
        const std::size_t blockSize = std::min(kBlockReads, count - blockStart);
        const auto madeBefore = static_cast<std::uint32_t>(clusters.firstRead.size());
        KmerIndex fresh;
        block.minimizers.resize(blockSize);
        block.earlier.resize(blockSize);
        block.earlierPerMinimizer.resize(blockSize);
        const auto lookUp = [&](std::size_t piece) {
            Letters letters;
            for (std::size_t i = piece * kPieceOfBlock; i < std::min(blockSize, (piece + 1) * kPieceOfBlock); ++i) {
                reads.get(blockStart + i, letters);
                std::vector<std::uint32_t>& packed = block.minimizers[i];
                packed.clear();
                block.earlier[i].clear();
                block.earlierPerMinimizer[i].clear();
                for (const Minimizer& m : MinimizersOf(letters, shape)) {
                    packed.push_back(Packed(m));
                    std::uint8_t entries = 0;
                    index.ForEach(m.kmer, [&](std::uint32_t cluster, bool forward) {
                        block.earlier[i].push_back((cluster << 1) | (forward ? 1u : 0u));
                        ++entries;
                    });
                    block.earlierPerMinimizer[i].push_back(entries);
                }
            }
        };
        const std::size_t pieces = (blockSize + kPieceOfBlock - 1) / kPieceOfBlock;
        if (cores != nullptr) {
            cores->ForEach(pieces, lookUp);
        } else {
            for (std::size_t piece = 0; piece < pieces; ++piece) lookUp(piece);
        }
        for (std::size_t i = 0; i < blockSize; ++i) {
            const std::size_t r = blockStart + i;
            const std::vector<std::uint32_t>& minimizers = block.minimizers[i];
            if (minimizers.empty()) continue;
            hits.clear();
            // Per minimizer, as one index of every cluster would give them:
            // the block's own clusters (the newest) first, then the earlier
            // ones, as many as a chain is looked at in all.
            const std::uint32_t* earlier = block.earlier[i].data();
            for (std::size_t j = 0; j < minimizers.size(); ++j) {
                const std::uint32_t m = minimizers[j];
                const bool forward = (m & 1) != 0;
                std::size_t seen = 0;
                fresh.ForEach(m >> 1, [&](std::uint32_t cluster, bool strand) {
                    CountHit(hits, cluster, strand == forward);
                    ++seen;
                });
                const std::size_t entries = block.earlierPerMinimizer[i][j];
                for (std::size_t e = 0; e < entries && seen + e < kMostChain; ++e) {
                    CountHit(hits, earlier[e] >> 1, ((earlier[e] & 1) != 0) == forward);
                }
                earlier += entries;
            }
            bool fetched = false;
            std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.votes > b.votes; });
            bool placed = false;
            for (std::size_t h = 0; h < std::min<std::size_t>(hits.size(), 2) && !placed; ++h) {
                const Hit& hit = hits[h];
                const bool backwards = 2 * hit.sameStrand < hit.votes;
                if (hit.votes < kSureHits) {
                    if (!fetched) reads.get(r, letters);
                    fetched = true;
                    reads.get(clusters.firstRead[hit.cluster], first);
                    Letters oriented = letters;
                    if (backwards) ReverseComplement(oriented.data(), oriented.size());
                    const int most = static_cast<int>(shape.mostErrorShare * static_cast<double>(oriented.size()));
                    if (InfixDistance(oriented, first, most) < 0) continue;
                }
                clusters.clusterOf[r] = hit.cluster;
                clusters.reversed[r] = backwards;
                placed = true;
            }
            if (placed) continue;
            const auto cluster = static_cast<std::uint32_t>(clusters.firstRead.size());
            clusters.firstRead.push_back(static_cast<std::uint32_t>(r));
            clusters.clusterOf[r] = cluster;
            for (const std::uint32_t m : minimizers) fresh.Add(m >> 1, cluster, (m & 1) != 0);
        }
        // The block's clusters join the index in the order they were made.
        for (auto cluster = madeBefore; cluster < clusters.firstRead.size(); ++cluster) {
            for (const std::uint32_t m : block.minimizers[clusters.firstRead[cluster] - blockStart]) index.Add(m >> 1, cluster, (m & 1) != 0);
        }
    }
    return clusters;
}

ReadClusters JoinAlike(const ReadClusters& clusters, const ReadAccess& consensus, const std::vector<std::uint32_t>& sizes,
                       std::vector<std::uint32_t>& kept, const Cores* cores) {
    const std::size_t count = clusters.Count();
    std::vector<std::uint32_t> order(count);
    for (std::size_t c = 0; c < count; ++c) order[c] = static_cast<std::uint32_t>(c);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return sizes[a] > sizes[b]; });
    const ReadAccess letters{[count] { return count; }, [&](std::size_t i, Letters& out) { consensus.get(order[i], out); }};
    // Two consensus of one oligo differ by the few errors each has left;
    // those of two oligos by about half their letters.
    // Nearly free of errors, they share most k-mers: a sparser sample of
    // them (windows of 12, about one k-mer in six) finds them alike, in an
    // index half the size.
    ClusterShape shape;
    shape.window = 12;
    shape.mostErrorShare = 0.2;
    const ReadClusters groups = ClusterReads(letters, shape, cores);
    // Each cluster's group and its orientation against the group's first.
    std::vector<std::uint32_t> groupOf(count), members(count, 0);
    std::vector<std::uint8_t> turned(count, 0);
    std::uint32_t groupCount = static_cast<std::uint32_t>(groups.Count());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = order[i];
        groupOf[c] = groups.clusterOf[i] == kNoCluster ? groupCount++ : groups.clusterOf[i];
        turned[c] = groups.clusterOf[i] == kNoCluster ? 0 : groups.reversed[i];
    }
    ReadClusters joined;
    joined.firstRead.assign(groupCount, 0);
    kept.assign(groupCount, kNoCluster);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = order[i], g = groupOf[c];
        if (members[g]++ == 0) {
            joined.firstRead[g] = clusters.firstRead[c];
            kept[g] = c;
        } else {
            kept[g] = kNoCluster;
        }
    }
    joined.clusterOf.assign(clusters.clusterOf.size(), kNoCluster);
    joined.reversed.assign(clusters.clusterOf.size(), 0);
    for (std::size_t r = 0; r < clusters.clusterOf.size(); ++r) {
        const std::uint32_t c = clusters.clusterOf[r];
        if (c == kNoCluster) continue;
        joined.clusterOf[r] = groupOf[c];
        joined.reversed[r] = static_cast<std::uint8_t>(clusters.reversed[r] ^ turned[c]);
    }
    return joined;
}

}  // namespace quenlix::pool::recover
