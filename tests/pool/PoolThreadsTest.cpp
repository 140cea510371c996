// The pool's text is the same whatever the number of threads that screen
// its oligos: chunks are written in address order, and the round read
// ahead while the last one is screened is the next one.

#include <gtest/gtest.h>

#include "PoolTestSupport.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {
namespace {

struct ThreadsCase {
    std::size_t bytes;
    int length;
    PoolTextFormat format;
    std::string forwardPrimer, reversePrimer;
};

TEST(PoolThreads, AnyNumberOfThreadsWritesTheSameBytes) {
    const ThreadsCase cases[] = {
        {0, 150, PoolTextFormat::Fasta, "", ""},
        {1, 150, PoolTextFormat::Fasta, "", ""},
        {20000, 150, PoolTextFormat::Tsv, "ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT"},
        // Stripes enough for several rounds, the last one short.
        {3000000, 150, PoolTextFormat::Fasta, "", ""},
        {1500000, 100, PoolTextFormat::Lines, "", ""},
    };
    for (const ThreadsCase& c : cases) {
        const std::vector<std::uint8_t> bytes = pooltest::RandomBytes(c.bytes, static_cast<std::uint32_t>(c.bytes + 3));
        PoolOptions options;
        options.length = c.length;
        options.format = c.format;
        options.forwardPrimer = c.forwardPrimer;
        options.reversePrimer = c.reversePrimer;
        if (c.bytes >= 1000000) {
            // The case means nothing unless the pool takes several rounds.
            ASSERT_GT(PoolGeometry(c.bytes, PayloadBytesFor(c.length), options.redundancyPercent).StripeCount(), 8u);
        }
        options.threads = 1;
        const pooltest::MadePool alone = pooltest::MakePool(bytes, options);
        for (int threads : {2, 5, 16}) {
            options.threads = threads;
            const pooltest::MadePool many = pooltest::MakePool(bytes, options);
            ASSERT_EQ(many.text.size(), alone.text.size()) << c.bytes << " bytes, " << threads << " threads";
            EXPECT_TRUE(many.text == alone.text) << c.bytes << " bytes, " << threads << " threads";
            EXPECT_EQ(many.summary.oligos(), alone.summary.oligos());
        }
        // And the pool holds every oligo once, in order.
        if (c.format == PoolTextFormat::Fasta && c.bytes > 0) {
            EXPECT_EQ(pooltest::SequencesOf(alone.text).size(), alone.summary.oligos());
        }
    }
}

}  // namespace
}  // namespace quenlix::pool
