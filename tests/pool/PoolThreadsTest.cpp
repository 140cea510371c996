// The pool's text is the same whatever the number of threads that screen
// its oligos: chunks are written in address order, and the round read
// ahead while the last one is screened is the next one.

#include <gtest/gtest.h>

#include <set>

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

// The stripes go through the same few buffers in turn, and a stripe's
// codewords are made in place: a stripe in a buffer that a stripe of one
// more data oligo used before must code its virtual positions as zero
// bytes all the same. Every row of every stripe then loses one oligo,
// which the row's redundancy rebuilds only from codewords made right.
TEST(PoolThreads, AStripeInABufferUsedBeforeIsCodedAsIfTheBufferWereNew) {
    PoolOptions options;
    options.length = kMinLength;
    options.threads = 3;
    const std::size_t size = 1800000;
    const PoolGeometry geometry(size, PayloadBytesFor(options.length), options.redundancyPercent);
    // More stripes than the writer holds at once, of two sizes taking turns,
    // the smaller with virtual positions where the larger has data.
    ASSERT_GT(geometry.StripeCount(), 20u);
    std::set<std::uint32_t> counts;
    for (std::size_t s = 0; s < geometry.StripeCount(); ++s) counts.insert(geometry.StripeAt(s).dataCount);
    ASSERT_EQ(counts.size(), 2u);
    const Stripe smaller = PoolGeometry::ShapeFor(*counts.begin(), options.redundancyPercent);
    ASSERT_GT(smaller.rows * smaller.rowData, smaller.dataCount);

    const std::vector<std::uint8_t> bytes = pooltest::RandomBytes(size, 77);
    const pooltest::MadePool made = pooltest::MakePool(bytes, options);
    std::vector<std::string> oligos = pooltest::SequencesOf(made.text);
    ASSERT_EQ(oligos.size(), made.summary.oligos());
    // Data oligo j of a stripe lies at row j mod C, position j div C: the
    // first C are one of each row.
    std::vector<std::string> reads;
    for (std::size_t s = 0, next = 0; s < geometry.StripeCount(); ++s) {
        const Stripe& stripe = geometry.StripeAt(s);
        for (; next < stripe.baseAddress + stripe.oligoCount; ++next) {
            if (next >= stripe.baseAddress + stripe.rows) reads.push_back(oligos[next]);
        }
    }
    reads.insert(reads.end(), oligos.begin() + static_cast<std::ptrdiff_t>(geometry.TotalOligos()), oligos.end());
    const RecoverResult result = pooltest::RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_TRUE(result.file.Bytes() == bytes);
}

// A file that misbehaves when it is read the second time, for the oligos:
// it ends early, it goes on past its size, or a read fails part-way.
class ChangingSource : public PoolSource {
public:
    struct Fault {
        const char* label;
        std::size_t shorterBy = 0;
        std::size_t longerBy = 0;
        std::size_t failAt = SIZE_MAX;  // bytes into the second reading
    };
    ChangingSource(std::vector<std::uint8_t> bytes, const Fault& fault) : bytes_(std::move(bytes)), fault_(fault) {}
    std::uint64_t Size() override { return bytes_.size(); }
    void Rewind() override {
        position_ = 0;
        ++readings_;
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        std::size_t end = bytes_.size();
        if (readings_ > 0) end = end - fault_.shorterBy + fault_.longerBy;
        if (readings_ > 0 && position_ + size > fault_.failAt) throw ReadFault();
        const std::size_t n = std::min(size, end - position_);
        for (std::size_t i = 0; i < n; ++i) buffer[i] = position_ + i < bytes_.size() ? bytes_[position_ + i] : 0x5A;
        position_ += n;
        return n;
    }
    struct ReadFault : std::runtime_error {
        ReadFault() : std::runtime_error("the disk failed") {}
    };

private:
    std::vector<std::uint8_t> bytes_;
    Fault fault_;
    std::size_t position_ = 0;
    int readings_ = 0;
};

TEST(PoolThreads, AFileThatChangesOrFailsWhileReadStopsEveryThread) {
    const std::size_t size = 3000000;  // more stripes than are held at once
    const ChangingSource::Fault faults[] = {
        {"ends a byte early", 1, 0, SIZE_MAX},
        {"ends a stripe early", 600000, 0, SIZE_MAX},
        {"goes on past its size", 0, 1, SIZE_MAX},
        {"fails at the start", 0, 0, 0},
        {"fails in the middle", 0, 0, size / 2},
        {"fails at the last bytes", 0, 0, size - 10},
    };
    const std::vector<std::uint8_t> bytes = pooltest::RandomBytes(size, 77);
    for (const ChangingSource::Fault& fault : faults) {
        for (int threads : {1, 3, 16}) {
            SCOPED_TRACE(std::string(fault.label) + ", " + std::to_string(threads) + " threads");
            ChangingSource source(bytes, fault);
            PoolOptions options;
            options.threads = threads;
            std::size_t written = 0;
            auto run = [&] { WritePool(source, "file.bin", options, [&](const char*, std::size_t n) { written += n; }); };
            if (fault.failAt != SIZE_MAX) {
                EXPECT_THROW(run(), ChangingSource::ReadFault);
            } else {
                EXPECT_THROW(run(), PoolError);
            }
        }
    }
}

}  // namespace
}  // namespace quenlix::pool
