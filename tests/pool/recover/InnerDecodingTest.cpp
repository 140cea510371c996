// The nanopore profile's clusters decoded to plain bodies: reads of the
// stored nanopore pool's oligos, made by the tests' own read model, put in
// their true clusters, so that what is measured is the decoding alone
// (which way round the reads run, where the oligo starts in them), not the
// clustering.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../PoolTestSupport.h"
#include "pool/NanoporeProfile.h"
#include "pool/recover/Cores.h"
#include "pool/recover/InnerDecoding.h"
#include "ReadModel.h"
#include "StoredNanoporePool.h"

namespace quenlix::pool::recover {
namespace {

using pooltest::AccessTo;
using pooltest::StoredNanoporeOligos;

// Every read of cluster c is a read of oligo c.
ReadClusters TrueClusters(std::size_t oligos, std::size_t readsEach) {
    ReadClusters clusters;
    for (std::size_t o = 0; o < oligos; ++o) {
        for (std::size_t r = 0; r < readsEach; ++r) {
            clusters.clusterOf.push_back(static_cast<std::uint32_t>(o));
            clusters.reversed.push_back(0);
        }
        clusters.firstRead.push_back(static_cast<std::uint32_t>(o * readsEach));
    }
    return clusters;
}

struct ReadCase {
    const char* name;
    double errors;
    std::size_t readsEach;
    double leadShare;               // reads with 1-20 adapter letters before them
    bool allBackwards;              // every read of a cluster the other way round
    std::size_t cutShort;           // reads of a cluster that lose their first 40 letters
    std::size_t leastExact;         // of the pool's 58 oligos
};

class InnerDecodingTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(InnerDecodingTest, ClustersGiveTheirOligosBodies) {
    const ReadCase& c = GetParam();
    const std::vector<std::string> oligos = StoredNanoporeOligos();
    ASSERT_EQ(oligos.size(), 58u);
    const int plainLength = PlainLengthFor(static_cast<int>(oligos.front().size()));
    const Cores cores(2);

    // What each oligo carries, from the oligo itself.
    std::vector<Letters> clean;
    for (const std::string& o : oligos) clean.push_back(LettersOf(o));
    const InnerBodies expected = DecodeInnerBodies(AccessTo(clean), TrueClusters(clean.size(), 1), plainLength, cores);

    pooltest::ReadProfile profile = pooltest::ErrorProfile(c.errors, 1, 0.3);
    profile.substitution = 0.4 * c.errors;
    profile.insertion = 0.3 * c.errors;
    profile.reversed = 0;
    pooltest::ReadModel model(profile, 17);
    std::mt19937 engine(5);
    std::vector<Letters> reads;
    for (const std::string& oligo : oligos) {
        for (std::size_t r = 0; r < c.readsEach; ++r) {
            std::string read = model.ReadOf(oligo);
            if (r < c.cutShort) read = read.substr(40);
            if (std::uniform_real_distribution<double>(0, 1)(engine) < c.leadShare) {
                std::string lead(std::uniform_int_distribution<std::size_t>(1, 20)(engine), 'A');
                for (char& letter : lead) letter = "ACGT"[engine() % 4];
                read = lead + read;
            }
            reads.push_back(LettersOf(c.allBackwards ? pooltest::ReverseComplementText(read) : read));
        }
    }
    const InnerBodies decoded = DecodeInnerBodies(AccessTo(reads), TrueClusters(oligos.size(), c.readsEach), plainLength, cores);
    std::size_t exact = 0;
    for (std::size_t o = 0; o < oligos.size(); ++o) {
        ASSERT_FALSE(expected.bodies[o].empty());
        exact += decoded.bodies[o] == expected.bodies[o];
    }
    EXPECT_GE(exact, c.leastExact) << c.name;
}

// Measured when written: 58 of 58 in each case but the last, 52 there.
// With the direction told by the first 48 letters alone and the reads not
// cut where the oligo starts, the cases gave 46, 45, 52, 53 and 0.
INSTANTIATE_TEST_SUITE_P(Reads, InnerDecodingTest,
                         ::testing::Values(ReadCase{"adapter letters before a third of the reads", 0.10, 8, 0.34, false, 0, 56},
                                           ReadCase{"adapter letters, reads backwards", 0.10, 8, 0.34, true, 0, 56},
                                           ReadCase{"backwards, 12 % errors", 0.12, 10, 0, true, 0, 56},
                                           ReadCase{"forwards, 12 % errors", 0.12, 10, 0, false, 0, 56},
                                           ReadCase{"three reads of six cut short at their start", 0.10, 6, 0, false, 3, 50}),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Reads of one oligo split over clusters each too small to decode (here one
// read a cluster) are gathered again; the reads of clusters whose body
// holds are not taken from them.
TEST(RegatheredBodies, ReadsOfClustersThatFailedAreClusteredAgain) {
    const std::vector<std::string> oligos = StoredNanoporeOligos();
    const int plainLength = PlainLengthFor(static_cast<int>(oligos.front().size()));
    const Cores cores(2);
    std::vector<Letters> clean;
    for (const std::string& o : oligos) clean.push_back(LettersOf(o));
    const InnerBodies expected = DecodeInnerBodies(AccessTo(clean), TrueClusters(clean.size(), 1), plainLength, cores);
    const PlainBodyTest holds = [&](const Letters& body) {
        return std::find(expected.bodies.begin(), expected.bodies.end(), body) != expected.bodies.end();
    };

    pooltest::ReadProfile profile = pooltest::ErrorProfile(0.12, 1, 0.3);
    profile.substitution = 0.4 * 0.12;
    profile.insertion = 0.3 * 0.12;
    profile.reversed = 0.5;
    pooltest::ReadModel model(profile, 29);
    constexpr std::size_t kReadsEach = 10;
    std::vector<Letters> reads;
    for (const std::string& oligo : oligos) {
        for (std::size_t r = 0; r < kReadsEach; ++r) reads.push_back(LettersOf(model.ReadOf(oligo)));
    }
    // Every read alone in its cluster, but those of the first 10 oligos,
    // which come in their true clusters and as true bodies.
    ReadClusters split;
    InnerBodies bodies;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        const std::size_t oligo = r / kReadsEach;
        const bool whole = oligo < 10;
        if (!whole || r % kReadsEach == 0) {
            split.firstRead.push_back(static_cast<std::uint32_t>(r));
            bodies.bodies.push_back(whole ? expected.bodies[oligo] : Letters{});
            bodies.reads.push_back(whole ? kReadsEach : 1);
        }
        split.clusterOf.push_back(static_cast<std::uint32_t>(split.firstRead.size() - 1));
        split.reversed.push_back(0);
    }
    const InnerBodies again = RegatheredBodies(AccessTo(reads), split, bodies, plainLength, cores, holds);
    std::vector<bool> found(oligos.size(), false);
    std::uint32_t readsIn = 0;
    for (std::size_t c = 0; c < again.bodies.size(); ++c) {
        readsIn += again.reads[c];
        for (std::size_t o = 0; o < oligos.size(); ++o) found[o] = found[o] || again.bodies[c] == expected.bodies[o];
    }
    EXPECT_EQ(readsIn, (oligos.size() - 10) * kReadsEach);  // the first 10 oligos' reads stay where they were
    std::size_t regained = 0;
    for (std::size_t o = 10; o < oligos.size(); ++o) regained += found[o];
    EXPECT_GE(regained, 44u);  // of 48
    for (std::size_t o = 0; o < 10; ++o) EXPECT_FALSE(found[o]) << o;
}

}  // namespace
}  // namespace quenlix::pool::recover
