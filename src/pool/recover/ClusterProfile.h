#pragma once
// The error profile of reads that were clustered by oligo rather than
// placed by their address: once a cluster's oligo is known (its consensus
// held its check, or the inner code decoded it), each of its reads is
// aligned to the oligo's letters and its errors counted along the body,
// as the vote by address counts those of the reads it places.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/Recovery.h"
#include "pool/recover/ClusterConsensus.h"
#include "pool/recover/Cores.h"
#include "pool/recover/ReadClusters.h"

namespace quenlix::pool::recover {

// Where the body lies in an oligo's letters (the primers before and after
// it), the same for every oligo of a pool.
struct BodyFrame {
    std::size_t begin = 0;   // letters before the body
    std::size_t length = 0;  // the body's letters
};

// One cluster's oligo, in the orientation it was written.
struct ClusterOligo {
    Letters letters;         // empty: the cluster's oligo is not known, its reads are left out
    bool backwards = false;  // the cluster's first read runs against `letters` (a guess is mended by the reads)
};

// A plain oligo's letters as written, from a body read `backwards` or not.
ClusterOligo PlainClusterOligo(const Letters& forward, const Letters& body, const Letters& closing, bool backwards);

// `oligo` (as written) aligned within `read`, the oligo's letters all
// accounted for and the read's free before and after it (adapter flanks),
// tried first the way round `backwardsFirst` says and then the other; its
// errors counted along the body. Letters of the oligo missing at an end of
// the read are a trimmed read, not deletions. A read further from the
// oligo than a quarter of its letters (another oligo's read, clustered
// here by a chance k-mer) is left out. The way round the read was
// counted (true: against the oligo as written), none when left out.
std::optional<bool> AddAlignedRead(const Letters& read, const Letters& oligo, const BodyFrame& body, bool backwardsFirst, ErrorProfile& profile);

// The clusters whose oligo is not known, of two reads or more, given the
// oligo of `rebuilt` (letters as written: what the codewords rebuilt once
// the file was had, its reads still in clusters whose consensus held no
// check) whose letters their consensus lies within a quarter of, either
// way round.
void MatchRebuilt(const std::vector<ClusterConsensus>& consensus, const std::vector<Letters>& rebuilt, std::vector<ClusterOligo>& oligos,
                  const Cores& cores);

// The same for the nanopore profile, whose clusters have no consensus
// letters: a cluster's first read holds the rebuilt oligo within a
// quarter of its letters.
void MatchRebuiltByReads(const ReadAccess& reads, const ReadClusters& clusters, const std::vector<Letters>& rebuilt,
                         std::vector<ClusterOligo>& oligos, const Cores& cores);
// The nanopore-profile oligos the codewords rebuilt (state kOligoRebuilt),
// written again from their payloads (`payloads`: every oligo's, at its
// address) as the writer wrote them, inner-code letters without primers;
// none where the primers given are not the writer's.
std::vector<Letters> RebuiltInnerOligos(const PoolHeader& header, const Letters& forward, const Letters& closing,
                                        const std::uint8_t* payloads, const std::vector<OligoState>& states);

// Every read of every cluster whose oligo is known, on the threads given.
// `clusters.reversed` tells each read's way round against its cluster's
// first read, tried first.
ErrorProfile ProfileOfClusters(const ReadAccess& reads, const ReadClusters& clusters, const std::vector<ClusterOligo>& oligos,
                               const BodyFrame& body, const Cores& cores);

// The oligo letters of a nanopore-profile body: the plain body of
// `plainBody.size()` letters carried by the inner code.
Letters InnerOligoOf(const Letters& plainBody);
// The clusters' oligos of the nanopore profile where their bodies hold
// `accepts`; each cluster's way round told by its reads.
std::vector<ClusterOligo> InnerClusterOligos(const std::vector<Letters>& bodies,
                                             const std::function<bool(const Letters&)>& accepts);

}  // namespace quenlix::pool::recover
