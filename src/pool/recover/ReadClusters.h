#pragma once
// Clustering of reads by the oligo they come from, whatever their errors.
//
// Reads of one oligo share most of their k-mers; reads of two oligos
// (scrambled, so as good as random letters) share almost none. Each read's
// minimizers (the least of every window of k-mers, taken on the strand-free
// canonical form so that a read backwards finds the same ones) are looked up
// in an index of every cluster's first read: the cluster that shares the most
// takes the read, confirmed by an edit distance where the evidence is thin;
// a read no cluster takes starts its own. Letters lost or added shift a read
// but keep most k-mers, so indels anywhere, trimmed ends and adapter flanks
// cost a read only the minimizers they touch.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/recover/Cores.h"

namespace quenlix::pool::recover {

// Random access to the reads, one at a time, as letter values; safe to call
// from several threads at once.
struct ReadAccess {
    std::function<std::size_t()> count;
    std::function<void(std::size_t read, Letters& letters)> get;
};

struct Minimizer {
    std::uint32_t kmer;  // canonical k-mer, 2 bits a letter
    bool forward;        // the read holds it as written (not its reverse complement)
};

// The k-mers and windows of the clustering. Shorter k-mers survive more
// errors (at 10 % errors a 15-mer is free of them one time in five, a
// 12-mer one time in three and a half) and match by chance more often.
struct ClusterShape {
    int kmer = 15;   // 30 bits: reads of two oligos share one by a chance of about 1 in 10^9 a pair
    int window = 7;  // about one k-mer in four is a minimizer
    // The edit distance, per letter, within which a read sharing one or
    // two minimizers with a cluster's first read joins it.
    double mostErrorShare = 0.4;
};

// The minimizers of a read, in order.
std::vector<Minimizer> MinimizersOf(const Letters& letters, const ClusterShape& shape = {});

inline constexpr std::uint32_t kNoCluster = UINT32_MAX;

struct ReadClusters {
    std::vector<std::uint32_t> clusterOf;  // per read; kNoCluster for a read too short to index
    std::vector<std::uint8_t> reversed;    // per read: it reads backwards against its cluster's first read
    std::vector<std::uint32_t> firstRead;  // per cluster
    std::size_t Count() const { return firstRead.size(); }
    // Exchanges the contents, memory and all (swapping with an empty one
    // frees it).
    void Swap(ReadClusters& other) noexcept {
        clusterOf.swap(other.clusterOf);
        reversed.swap(other.reversed);
        firstRead.swap(other.firstRead);
    }
    // The reads of every cluster: members[begin[c]..begin[c+1]).
    void Members(std::vector<std::uint32_t>& begin, std::vector<std::uint32_t>& members) const;
};

// Reads in the order given; the same order gives the same clusters, on any
// number of threads. With `cores`, the reads are fetched and looked up on
// all of them.
ReadClusters ClusterReads(const ReadAccess& reads, const ClusterShape& shape = {}, const Cores* cores = nullptr);

// Clusters of one oligo joined: reads of an oligo that share too few
// minimizers with its first cluster's first read start clusters of their
// own, yet the consensus of each such cluster is far closer to the others'
// than any read is. The clusters' consensus letters (each in the
// orientation of its cluster's first read) are clustered as reads are, the
// largest clusters first, and the clusters whose consensus falls together
// become one. `kept[c]` of the result: the cluster of `clusters` that
// cluster c is unchanged from, or kNoCluster where several joined.
ReadClusters JoinAlike(const ReadClusters& clusters, const ReadAccess& consensus, const std::vector<std::uint32_t>& sizes,
                       std::vector<std::uint32_t>& kept, const Cores* cores = nullptr);

// Edit distance of `read` within `reference` (its ends free on the
// reference), or -1 when above `most`.
int InfixDistance(const Letters& read, const Letters& reference, int most);

}  // namespace quenlix::pool::recover
