#pragma once
// The letters of one oligo from the reads of its cluster.
//
// A draft (the read of the middle length, as a trimmed or flanked read
// seldom is) is refined a few rounds: every read is aligned within it by
// edit distance (its ends free on the draft, so a trimmed read votes only
// where it has letters), and each draft position keeps the letter most
// reads give it, or is dropped when most reads lack it; a letter most
// reads add between two positions is added. What a narrow vote decided
// is kept as a doubt, for the body decoder to try the other way.

#include <cstdint>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/recover/Cores.h"
#include "pool/recover/ReadClusters.h"

namespace quenlix::pool::recover {

// One narrow decision of the vote, in the consensus's own positions.
// Four bytes: a large pool's clusters hold hundreds of thousands of them at
// once, a dozen each.
struct Doubt {
    enum class Kind : std::uint8_t {
        Substitute,  // `letter` at `position` instead of the consensus's
        Drop,        // leave out the letter at `position`
        Insert       // add `letter` before `position`
    };
    static constexpr std::uint32_t kMostPosition = UINT16_MAX;
    Doubt(Kind kind, std::uint32_t position, std::uint8_t letter = 0)
        : kind(kind), letter(letter), position(static_cast<std::uint16_t>(position)) {}
    Kind kind;
    std::uint8_t letter;
    std::uint16_t position;  // at most kMostPosition
};

struct ClusterConsensus {
    std::vector<Doubt> doubts;  // the closest calls first
    std::uint32_t reads = 0;    // reads that aligned in the last round

    // The letters, whether held two bits each or not.
    Letters Unpacked() const;
    std::size_t Length() const { return length_ > 0 ? length_ : letters_.size(); }
    void Set(Letters letters) {
        letters_ = std::move(letters);
        length_ = 0;
    }
    // Holds the letters two bits each: a large pool's clusters have their
    // consensus all held at once, hundreds of thousands of them.
    void Pack();

private:
    std::uint16_t length_ = 0;  // the letters' count once packed; 0 while they are one a byte
    Letters letters_;           // one a byte, or four a byte once packed
};

// `reads` all in one orientation. At least one read.
ClusterConsensus ConsensusOf(const std::vector<Letters>& reads);

// The consensus of every cluster, on the threads given: each cluster's reads
// turned to the orientation of its first read. Their letters are packed.
std::vector<ClusterConsensus> ConsensusOfEach(const ReadAccess& reads, const ReadClusters& clusters, const Cores& cores);
// The same for the clusters `wanted` marks only; the others' are left empty.
std::vector<ClusterConsensus> ConsensusOfEach(const ReadAccess& reads, const ReadClusters& clusters, const Cores& cores,
                                              const std::vector<std::uint8_t>& wanted);

// Clusters of one oligo joined (JoinAlike), and the consensus of those
// that joined made afresh from all their reads, packed.
void JoinAlikeClusters(const ReadAccess& reads, ReadClusters& clusters, std::vector<ClusterConsensus>& consensus, const Cores& cores);

// The letters with the doubts picked in `chosen` (indices into doubts)
// applied; several at one position apply in the order given.
Letters WithDoubts(const ClusterConsensus& consensus, const std::vector<std::size_t>& chosen);

}  // namespace quenlix::pool::recover
