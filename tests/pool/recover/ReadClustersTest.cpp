// Clustering of reads by the oligo they come from: every cluster holds the
// reads of one oligo, turned the same way, and clusters of one oligo that
// the first pass kept apart are joined by their consensus.
#include "pool/recover/ReadClusters.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pool/recover/ClusterConsensus.h"
#include "ReadModel.h"

namespace quenlix::pool::recover {
namespace {

struct Read {
    Letters letters;
    std::size_t oligo;
    bool backwards;  // reverse-complemented by the model
};

// Reads of `oligos` random oligos, `perOligo` each, at `errors` per letter,
// half of them backwards, in a shuffled order.
std::vector<Read> ReadsOf(std::size_t oligos, int perOligo, double errors, std::uint32_t seed) {
    std::mt19937 engine(seed);
    pooltest::ReadProfile profile = pooltest::ErrorProfile(errors, 0);
    profile.reversed = 0;
    pooltest::ReadModel model(profile, seed + 1);
    std::vector<Read> reads;
    for (std::size_t o = 0; o < oligos; ++o) {
        std::string oligo(150, 'A');
        for (char& c : oligo) c = "ACGT"[engine() % 4];
        for (int r = 0; r < perOligo; ++r) {
            Letters letters = LettersOf(model.ReadOf(oligo));
            const bool backwards = engine() % 2 == 1;
            if (backwards) ReverseComplement(letters.data(), letters.size());
            reads.push_back({std::move(letters), o, backwards});
        }
    }
    std::shuffle(reads.begin(), reads.end(), engine);
    return reads;
}

ReadAccess AccessTo(const std::vector<Read>& reads) {
    return {[&reads] { return reads.size(); }, [&reads](std::size_t r, Letters& letters) { letters = reads[r].letters; }};
}

// Every cluster's reads come from one oligo and are turned alike against
// its first read; returns the clusters per oligo.
std::map<std::size_t, std::set<std::uint32_t>> ClustersPerOligo(const std::vector<Read>& reads, const ReadClusters& clusters) {
    std::map<std::size_t, std::set<std::uint32_t>> perOligo;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        const std::uint32_t c = clusters.clusterOf[r];
        if (c == kNoCluster) {
            ADD_FAILURE() << "read " << r << " in no cluster";
            continue;
        }
        const Read& first = reads[clusters.firstRead[c]];
        EXPECT_EQ(first.oligo, reads[r].oligo) << "cluster " << c << " holds reads of two oligos";
        EXPECT_EQ(clusters.reversed[r] != 0, first.backwards != reads[r].backwards) << "read " << r << " turned the wrong way";
        perOligo[reads[r].oligo].insert(c);
    }
    return perOligo;
}

TEST(ClusterReads, PutsTheReadsOfOneOligoTogetherEitherWayRound) {
    for (const double errors : {0.01, 0.03, 0.05}) {
        const std::vector<Read> reads = ReadsOf(40, 8, errors, 3);
        const ReadClusters clusters = ClusterReads(AccessTo(reads));
        const auto perOligo = ClustersPerOligo(reads, clusters);
        std::size_t split = 0;
        for (const auto& [oligo, ids] : perOligo) split += ids.size() > 1;
        EXPECT_EQ(perOligo.size(), 40u) << errors;
        EXPECT_LE(split, 4u) << errors;
    }
}

TEST(ClusterReads, ManyReadsOnSeveralThreadsClusterAsOnOne) {
    // More reads than the clustering looks up at once: the reads of later
    // blocks must find the clusters earlier blocks made, and the threads
    // must not change a single decision.
    const std::vector<Read> reads = ReadsOf(2500, 8, 0.05, 11);
    const ReadClusters alone = ClusterReads(AccessTo(reads));
    const Cores cores(4);
    const ReadClusters spread = ClusterReads(AccessTo(reads), {}, &cores);
    EXPECT_EQ(spread.clusterOf, alone.clusterOf);
    EXPECT_EQ(spread.reversed, alone.reversed);
    EXPECT_EQ(spread.firstRead, alone.firstRead);
    const auto perOligo = ClustersPerOligo(reads, spread);
    std::size_t split = 0;
    for (const auto& [oligo, ids] : perOligo) split += ids.size() > 1;
    EXPECT_EQ(perOligo.size(), 2500u);
    EXPECT_LE(split, 250u);
}

TEST(JoinAlike, JoinsTheClustersOfOneOligoAndKeepsTheOthers) {
    // Twelve oligos' reads; the first pass's clusters stood in for by
    // clusters made by hand: the reads of each of the first eight oligos
    // split in two (the second part's first read backwards, if the model
    // turned it), the last four whole.
    const std::vector<Read> reads = ReadsOf(12, 6, 0.05, 9);
    ReadClusters clusters;
    clusters.clusterOf.assign(reads.size(), kNoCluster);
    clusters.reversed.assign(reads.size(), 0);
    std::map<std::pair<std::size_t, int>, std::uint32_t> clusterOf;
    std::map<std::size_t, int> seen;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        const std::size_t o = reads[r].oligo;
        const int part = o < 8 && seen[o]++ >= 3 ? 1 : 0;
        auto [at, added] = clusterOf.try_emplace({o, part}, static_cast<std::uint32_t>(clusters.firstRead.size()));
        if (added) clusters.firstRead.push_back(static_cast<std::uint32_t>(r));
        clusters.clusterOf[r] = at->second;
        clusters.reversed[r] = reads[clusters.firstRead[at->second]].backwards != reads[r].backwards;
    }
    ASSERT_EQ(clusters.Count(), 20u);
    const Cores cores(2);
    std::vector<ClusterConsensus> consensus = ConsensusOfEach(AccessTo(reads), clusters, cores);
    std::vector<std::uint32_t> sizes;
    for (const ClusterConsensus& c : consensus) sizes.push_back(c.reads);
    const ReadAccess letters{[&] { return consensus.size(); }, [&](std::size_t c, Letters& out) { out = consensus[c].Unpacked(); }};
    std::vector<std::uint32_t> kept;
    const ReadClusters joined = JoinAlike(clusters, letters, sizes, kept);
    ASSERT_EQ(joined.Count(), 12u);
    const auto perOligo = ClustersPerOligo(reads, joined);
    for (const auto& [oligo, ids] : perOligo) {
        ASSERT_EQ(ids.size(), 1u) << "oligo " << oligo;
        const std::uint32_t c = *ids.begin();
        if (oligo < 8) {
            EXPECT_EQ(kept[c], kNoCluster) << "oligo " << oligo;
        } else {
            EXPECT_EQ(kept[c], clusterOf.at({oligo, 0})) << "oligo " << oligo;
        }
    }
    // And the consensus of the joined clusters, made afresh.
    ReadClusters both = clusters;
    JoinAlikeClusters(AccessTo(reads), both, consensus, cores);
    ASSERT_EQ(both.Count(), 12u);
    for (std::size_t c = 0; c < both.Count(); ++c) EXPECT_EQ(consensus[c].reads, 6u) << c;
}

}  // namespace
}  // namespace quenlix::pool::recover
