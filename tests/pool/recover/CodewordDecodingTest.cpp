// The codewords of a stripe rebuild what the reads lack; an oligo taken as
// read that is wrong is corrected where a line can see it, and where none
// can, what was rebuilt from it stands only with the digest.
#include "pool/recover/CodewordDecoding.h"
#include "pool/recover/AddressVote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quenlix::pool::recover {
namespace {

class StripeOfRandomPayloads : public ::testing::Test {
protected:
    // One stripe at the defaults: 32 data rows of 95 data and 6 redundancy
    // positions, and the column row.
    StripeOfRandomPayloads() : geometry(100000, kPayload, 10), stripe(geometry.StripeAt(0)) {
        const auto total = static_cast<std::size_t>(geometry.TotalOligos());
        truth.assign(total * kPayload, 0);
        std::mt19937 engine(17);
        for (std::uint32_t a = 0; a < stripe.dataCount; ++a) {
            for (int b = 0; b < kPayload; ++b) truth[a * kPayload + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(engine());
        }
        // Each data row's redundancy, then the column row, as the writer's code makes them.
        std::vector<std::uint8_t> zeros(kPayload * stripe.rowLength(), 0);
        for (std::uint32_t row = 0; row <= stripe.rows; ++row) {
            const bool columnRow = row == stripe.rows;
            const std::uint32_t count = columnRow ? stripe.rowLength() : 1;
            for (std::uint32_t c = 0; c < count; ++c) {
                std::vector<std::uint8_t*> cells;
                std::vector<bool> present;
                const std::uint32_t n = columnRow ? stripe.allRows() : stripe.rowLength();
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::uint32_t address = columnRow ? PoolGeometry::AddressAt(stripe, i, c) : PoolGeometry::AddressAt(stripe, row, i);
                    cells.push_back(address == kVirtual ? zeros.data() + i * kPayload : truth.data() + std::size_t{address} * kPayload);
                    present.push_back(columnRow ? i < stripe.rows : i < stripe.rowData);
                }
                const int k = columnRow ? static_cast<int>(stripe.rows) : static_cast<int>(stripe.rowData);
                RestoreCodeword(code, k, static_cast<int>(n) - k, kPayload, cells, present);
            }
        }
        bytes = truth;
        have.assign(total, 1);
        tentative.assign(total, kSettled);
        report.oligos.resize(total);
    }
    std::uint32_t At(std::uint32_t row, std::uint32_t position) const { return PoolGeometry::AddressAt(stripe, row, position); }
    void Lose(std::uint32_t address) {
        have[address] = 0;
        std::fill_n(bytes.begin() + std::ptrdiff_t{address} * kPayload, kPayload, 0x5A);
    }
    void Spoil(std::uint32_t address) { bytes[std::size_t{address} * kPayload + 3] ^= 0x40; }
    std::size_t WrongOligos() const {
        std::size_t wrong = 0;
        for (std::size_t a = 0; a < have.size(); ++a) wrong += !std::equal(bytes.begin() + a * kPayload, bytes.begin() + (a + 1) * kPayload, truth.begin() + a * kPayload);
        return wrong;
    }
    void Rebuild() { RebuildStripe(stripe, kPayload, code, bytes, have, tentative, report, missing, unproved); }

    static constexpr int kPayload = 33;
    PoolGeometry geometry;
    const Stripe& stripe;
    ErasureCode code;
    std::vector<std::uint8_t> truth, bytes, have, tentative;
    RecoverReport report;
    std::vector<std::uint32_t> missing, unproved;
};

TEST_F(StripeOfRandomPayloads, ShapeIsTheOneTheseCasesNeed) {
    ASSERT_EQ(geometry.StripeCount(), 1u);
    ASSERT_EQ(stripe.rowParity, 6u);
    ASSERT_EQ(stripe.columnParity, 1u);
}

TEST_F(StripeOfRandomPayloads, AWrongCellIsCorrectedOnceTheColumnsGiveItsRowAPositionToSpare) {
    // Row 0 loses all its row can rebuild and holds one wrong oligo besides:
    // rebuilt at once, the wrong one would spread over all six. Two of the
    // cells lost lie in columns that lose nothing else: rebuilt from them
    // first, the row has two to spare and finds the wrong one.
    for (std::uint32_t q = 0; q < 6; ++q) Lose(At(0, 10 * q));
    for (std::uint32_t q = 2; q < 6; ++q) Lose(At(1 + q, 10 * q));  // the other four columns lose two each
    Spoil(At(0, 77));
    Rebuild();
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(WrongOligos(), 0u);
    EXPECT_EQ(report.oligos[At(0, 77)].state, kOligoRebuilt);
}

TEST_F(StripeOfRandomPayloads, AWrongCellThatNoLineCanSeeLeavesWhatItSpoilsUnproved) {
    // Row 0 loses exactly what it can rebuild, in columns that each lose a
    // second cell in row 1, which loses more than it can rebuild; and row
    // 0 holds a wrong oligo: no line can tell, so what is rebuilt from it
    // is wrong, and must stand only with the digest (or be named missing).
    for (std::uint32_t q = 0; q < 6; ++q) {
        Lose(At(0, 10 * q));
        Lose(At(1, 10 * q));
    }
    Lose(At(1, 90));
    Spoil(At(0, 77));
    Rebuild();
    std::vector<std::uint32_t> spoiled;
    for (std::size_t a = 0; a < have.size(); ++a) {
        if (a != At(0, 77) && !std::equal(bytes.begin() + a * kPayload, bytes.begin() + (a + 1) * kPayload, truth.begin() + a * kPayload)) {
            spoiled.push_back(static_cast<std::uint32_t>(a));
        }
    }
    ASSERT_FALSE(spoiled.empty());
    for (const std::uint32_t a : spoiled) {
        const bool named = std::find(unproved.begin(), unproved.end(), a) != unproved.end() ||
                           std::find(missing.begin(), missing.end(), a) != missing.end();
        EXPECT_TRUE(named) << a;
    }
}

TEST_F(StripeOfRandomPayloads, CleanLossesWithinReachAreRebuiltExactly) {
    std::mt19937 engine(3);
    for (int n = 0; n < 150; ++n) Lose(static_cast<std::uint32_t>(engine() % geometry.TotalOligos()));
    Rebuild();
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(WrongOligos(), 0u);
}

}  // namespace
}  // namespace quenlix::pool::recover
