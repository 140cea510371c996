#include "pool/recover/ReadClusters.h"

#include <edlib.h>

#include <algorithm>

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
class KmerIndex {
public:
    KmerIndex() { Resize(1 << 16); }
    void Add(std::uint32_t kmer, std::uint32_t cluster, bool forward) {
        if (4 * (used_ + 1) > 3 * keys_.size()) Resize(2 * keys_.size());  // linear probing stays short up to 3/4 full
        const std::size_t slot = Find(kmer);
        if (keys_[slot] == kEmpty) {
            keys_[slot] = kmer;
            heads_[slot] = kEnd;
            ++used_;
        }
        entries_.push_back((cluster << 1) | (forward ? 1u : 0u));
        next_.push_back(heads_[slot]);
        heads_[slot] = static_cast<std::uint32_t>(entries_.size() - 1);
    }
    template <typename Visit>
    void ForEach(std::uint32_t kmer, Visit visit) const {
        const std::size_t slot = Find(kmer);
        if (keys_[slot] == kEmpty) return;
        std::size_t seen = 0;
        for (std::uint32_t e = heads_[slot]; e != kEnd && seen < kMostChain; e = next_[e], ++seen) {
            visit(entries_[e] >> 1, (entries_[e] & 1) != 0);
        }
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX, kEnd = UINT32_MAX;
    std::size_t Find(std::uint32_t kmer) const {
        const std::size_t mask = keys_.size() - 1;
        for (std::size_t slot = Order(kmer) & mask;; slot = (slot + 1) & mask) {
            if (keys_[slot] == kEmpty || keys_[slot] == kmer) return slot;
        }
    }
    void Resize(std::size_t size) {
        std::vector<std::uint32_t> keys(size, kEmpty), heads(size, kEnd);
        keys_.swap(keys);
        heads_.swap(heads);
        for (std::size_t old = 0; old < keys.size(); ++old) {
            if (keys[old] == kEmpty) continue;
            const std::size_t slot = Find(keys[old]);
            keys_[slot] = keys[old];
            heads_[slot] = heads[old];
        }
    }
    std::vector<std::uint32_t> keys_, heads_, entries_, next_;
    std::size_t used_ = 0;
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

ReadClusters ClusterReads(const ReadAccess& reads, const ClusterShape& shape) {
    ReadClusters clusters;
    const std::size_t count = reads.count();
    clusters.clusterOf.assign(count, kNoCluster);
    clusters.reversed.assign(count, 0);
    KmerIndex index;
    Letters letters, first;
    std::vector<Hit> hits;
    for (std::size_t r = 0; r < count; ++r) {
        reads.get(r, letters);
        const std::vector<Minimizer> minimizers = MinimizersOf(letters, shape);
        if (minimizers.empty()) continue;
        hits.clear();
        for (const Minimizer& m : minimizers) {
            index.ForEach(m.kmer, [&](std::uint32_t cluster, bool forward) {
                auto hit = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.cluster == cluster; });
                if (hit == hits.end()) {
                    hits.push_back({cluster});
                    hit = hits.end() - 1;
                }
                ++hit->votes;
                hit->sameStrand += forward == m.forward;
            });
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.votes > b.votes; });
        bool placed = false;
        for (std::size_t h = 0; h < std::min<std::size_t>(hits.size(), 2) && !placed; ++h) {
            const Hit& hit = hits[h];
            const bool backwards = 2 * hit.sameStrand < hit.votes;
            if (hit.votes < kSureHits) {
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
        for (const Minimizer& m : minimizers) index.Add(m.kmer, cluster, m.forward);
    }
    return clusters;
}

ReadClusters JoinAlike(const ReadClusters& clusters, const std::vector<const Letters*>& consensus, const std::vector<std::uint32_t>& sizes,
                       std::vector<std::uint32_t>& kept) {
    const std::size_t count = clusters.Count();
    std::vector<std::uint32_t> order(count);
    for (std::size_t c = 0; c < count; ++c) order[c] = static_cast<std::uint32_t>(c);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return sizes[a] > sizes[b]; });
    const ReadAccess letters{[count] { return count; }, [&](std::size_t i, Letters& out) { out = *consensus[order[i]]; }};
    // Two consensus of one oligo differ by the few errors each has left;
    // those of two oligos by about half their letters.
    // Nearly free of errors, they share most k-mers: a sparser sample of
    // them (windows of 12, about one k-mer in six) finds them alike, in an
    // index half the size.
    ClusterShape shape;
    shape.window = 12;
    shape.mostErrorShare = 0.2;
    const ReadClusters groups = ClusterReads(letters, shape);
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
