#pragma once
// Decoding of bodies through the inner code (the nanopore profile): each
// cluster's reads are decoded together by the inner code's beam search, and
// what comes out is the plain body the oligo carries, to go on as a read of
// the plain format does. No option tells recover a pool is of this profile:
// when the plain bodies give no header, the clusters are tried this way,
// at the plain lengths whose inner-code oligos are as long as the reads.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/recover/Cores.h"
#include "pool/recover/ReadClusters.h"

namespace quenlix::pool::recover {

// The reads with their primers taken off, found by edit distance at either
// end, either way round (a read whose primers are not found stays whole).
// Reads of 10 % errors seldom hold a primer exactly; left on, the primers'
// letters, the same in every read, would join clusters of different oligos.
ReadAccess WithoutPrimers(const ReadAccess& reads, const Letters& forward, const Letters& closing);

// Where a read's letters between its primers lie, as `WithoutPrimers`
// takes them: the forward primer at its start and the closing one at its
// end, or, read the other way round, the closing primer's reverse
// complement and the forward one's. The way round is the one where both
// primers fit with fewer edits: a short primer found a third wrong at a
// read's start is as often chance letters of the other way round's primer,
// so one found primer does not decide alone. Neither found: the whole read.
// Made once for a pair of primers; `Between` may be called from any thread.
class PrimerCutter {
public:
    PrimerCutter(const Letters& forward, const Letters& closing);
    std::pair<std::size_t, std::size_t> Between(const std::uint8_t* read, std::size_t letters) const;

private:
    struct Way {
        Letters first;          // the primer at the read's start
        Letters lastBackwards;  // the primer at its end, letters in reverse order
    };
    struct Cut {
        std::size_t start, end;
        int edits;  // both primers' edits, found or not
        bool found;
    };
    Cut CutWay(const Way& way, const std::uint8_t* read, std::size_t letters) const;
    Way ways_[2];  // as written, and the other way round
};

// Whether the reads gather by oligo as a pool's do: clustered by long
// k-mers, which reads of no pool (random letters, another library's reads)
// share only by chance, most of a pool's reads lie in clusters of two or
// more. The inner code's search costs tens of milliseconds a cluster and is
// run for every length tried: reads that gather nowhere are tried at one
// length only (400,000 random reads took over an hour to be told "no
// header" when every length was tried).
bool ReadsGatherLikeAPool(const ReadAccess& reads, const Cores* cores = nullptr);

// Whether the reads look like those of a pool whose bodies the inner code
// carries, told from a sample before any whole clustering: a few dozen
// reads spread over the run, each with the reads that share several
// 12-mers with it (looked for until most have a few), decoded through the
// inner code. Any letters lie near some path of the code over its bits, so
// that a path fits says little; but the code's last letters carry no bits,
// and where the code wrote the reads, the best path's last letters are
// found at the reads' ends. True when they are for three clusters in four
// (of four reads or more), and there are enough clusters to tell; false
// says nothing (too few reads, reads that do not gather, another pool).
bool ReadsLookInnerCoded(const ReadAccess& reads, const Cores& cores);

// The plain lengths to try, nearest first, from the lengths of the reads
// (primers taken off) of the clusters of three reads or more.
std::vector<int> InnerPlainLengths(const ReadAccess& reads, const ReadClusters& clusters);

// Whether a plain body is an oligo of the pool (its check holds), once the
// header is known; null before.
using PlainBodyTest = std::function<bool(const Letters& body)>;

struct InnerBodies {
    std::vector<Letters> bodies;       // per cluster; empty where its reads fit no path of the code
    std::vector<std::uint32_t> reads;  // per cluster: the reads it holds
};

// Each cluster's plain body of `plainLength` letters, from reads without
// primers. The way round is the one whose first letters the code explains
// clearly more cheaply, or where that is close, the one whose whole search
// costs less a read; the reads are cut where the oligo starts in them.
InnerBodies DecodeInnerBodies(const ReadAccess& reads, const ReadClusters& clusters, int plainLength, const Cores& cores);

// The clusters of `bodies` whose body fails `accepts`, of three reads or
// more, searched again with a beam of 64 (four times the first search's
// for eight reads), in both directions: each search one more chance for a
// wrong body to pass, so no more than two. A cluster of fewer reads seldom
// gives more to a wider search.
void WidenInnerBodies(InnerBodies& bodies, const ReadAccess& reads, const ReadClusters& clusters, int plainLength,
                      const Cores& cores, const PlainBodyTest& accepts);

// The reads of the clusters whose body fails `accepts` (or that gave none),
// clustered again among themselves by shorter k-mers and decoded (widened
// as above). At 15 % errors few 12-mers are free of them, and an oligo's
// reads fall into several clusters, each too small to decode; among the
// reads left, far fewer than all, shorter k-mers join them again with few
// chance meetings.
InnerBodies RegatheredBodies(const ReadAccess& reads, const ReadClusters& clusters, const InnerBodies& bodies, int plainLength,
                             const Cores& cores, const PlainBodyTest& accepts);

}  // namespace quenlix::pool::recover
