// The codewords of a stripe rebuild what the reads lack; an oligo taken as
// read that is wrong is corrected where a line can see it, and where none
// can, what was rebuilt from it stands only with the digest. Oligos whose
// reads failed their check weigh in as values, byte lane by byte lane,
// where erasures would be too many.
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
        misread.assign(total, 0);
        report.oligos.resize(total);
    }
    std::uint32_t At(std::uint32_t row, std::uint32_t position) const { return PoolGeometry::AddressAt(stripe, row, position); }
    void Lose(std::uint32_t address) {
        have[address] = 0;
        std::fill_n(bytes.begin() + std::ptrdiff_t{address} * kPayload, kPayload, 0x5A);
    }
    void Spoil(std::uint32_t address) { bytes[std::size_t{address} * kPayload + 3] ^= 0x40; }
    // Not held, its bytes as its reads gave them: right but in `lanes`.
    void Misread(std::uint32_t address, const std::vector<int>& lanes) {
        have[address] = 0;
        misread[address] = 1;
        for (const int lane : lanes) bytes[std::size_t{address} * kPayload + static_cast<std::size_t>(lane)] ^= 0x40;
    }
    bool Named(std::uint32_t address) const {
        return std::find(unproved.begin(), unproved.end(), address) != unproved.end() ||
               std::find(missing.begin(), missing.end(), address) != missing.end();
    }
    // The oligos whose bytes differ from the truth and that neither
    // `missing` nor `unproved` names.
    std::vector<std::uint32_t> WrongAndUnnamed() const {
        std::vector<std::uint32_t> found;
        for (std::size_t a = 0; a < have.size(); ++a) {
            const auto address = static_cast<std::uint32_t>(a);
            if (!std::equal(bytes.begin() + a * kPayload, bytes.begin() + (a + 1) * kPayload, truth.begin() + a * kPayload) && !Named(address)) {
                found.push_back(address);
            }
        }
        return found;
    }
    std::size_t WrongOligos() const {
        std::size_t wrong = 0;
        for (std::size_t a = 0; a < have.size(); ++a) wrong += !std::equal(bytes.begin() + a * kPayload, bytes.begin() + (a + 1) * kPayload, truth.begin() + a * kPayload);
        return wrong;
    }
    void Rebuild() { RebuildStripe(stripe, kPayload, code, bytes, have, tentative, report, missing, unproved, misread); }

    static constexpr int kPayload = 33;
    PoolGeometry geometry;
    const Stripe& stripe;
    ErasureCode code;
    std::vector<std::uint8_t> truth, bytes, have, tentative, misread;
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

// Row 0 loses `erased` oligos outright and holds misread ones besides,
// more in all than its six redundancy positions rebuild as erasures; each
// column through them loses its cell of row 1 too (one position to spare a
// column), and row 1 so loses more than it can rebuild: only row 0 can
// start. A misread cell costs two positions in the lanes it is wrong in
// and none in the others.
TEST_F(StripeOfRandomPayloads, MisreadOligosAreDecodedAsValuesWhereErasuresAreTooMany) {
    std::vector<int> every(kPayload);
    for (int lane = 0; lane < kPayload; ++lane) every[static_cast<std::size_t>(lane)] = lane;
    // kExact: rebuilt; kUnproved: rebuilt by a lane with nothing to spare,
    // so standing with the digest; kBeyondReach: missing.
    enum Expect { kExact, kUnproved, kBeyondReach };
    const struct {
        const char* kind;
        std::uint32_t erased;
        std::vector<std::vector<int>> misread;  // per misread oligo, its wrong lanes
        bool spoiled;                           // and a known oligo of the row wrong in lanes 3 and 17
        Expect expect;
    } cases[] = {
        {"a wrong byte each, in lanes of their own", 2, {{0}, {5}, {9}, {20}, {32}}, false, kExact},
        {"two wrong bytes each, two sharing a lane", 1, {{0, 1}, {1, 2}, {3, 4}, {7, 30}, {10, 11}, {12, 13}}, false, kExact},
        {"one wholly wrong (another oligo's letters)", 1, {every, {5}, {9}, {20}, {27}, {30}}, false, kExact},
        {"every cell misread, none erased", 0, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}}, false, kExact},
        {"a known oligo wrong besides", 1, {{0}, {5}, {9}, {20}, {27}, {30}}, true, kExact},
        {"a lane at the bound: nothing to spare there", 2, {{4}, {4}, {10}, {11}, {12}}, false, kUnproved},
        {"a lane beyond the bound", 2, {{4}, {4}, {4}, {10}, {11}}, false, kBeyondReach},
        {"a known oligo wrong, and a lane beyond the bound for it", 1, {{3}, {3}, {9}, {20}, {27}, {30}}, true, kBeyondReach},
        {"the same without the wrong known oligo", 1, {{3}, {3}, {9}, {20}, {27}, {30}}, false, kExact},
        {"erasures leave nothing to spare", 6, {{4}}, false, kBeyondReach},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        bytes = truth;
        have.assign(have.size(), 1);
        misread.assign(misread.size(), 0);
        report = RecoverReport{};
        report.oligos.resize(have.size());
        missing.clear();
        unproved.clear();
        std::vector<std::uint32_t> misreadOnes;
        std::uint32_t position = 0;
        for (std::uint32_t n = 0; n < c.erased; ++n, position += 10) {
            Lose(At(0, position));
            Lose(At(1, position));
        }
        for (const std::vector<int>& lanes : c.misread) {
            misreadOnes.push_back(At(0, position));
            Misread(At(0, position), lanes);
            Lose(At(1, position));
            position += 10;
        }
        ASSERT_LT(position, stripe.rowData - 1);
        const std::uint32_t spoiled = At(0, stripe.rowData - 1);
        if (c.spoiled) {
            Spoil(spoiled);
            bytes[std::size_t{spoiled} * kPayload + 17] ^= 0x40;
        }
        Rebuild();
        if (c.expect == kBeyondReach) {
            // (A wrong oligo taken as read that no line sees is the digest's to find.)
            const std::vector<std::uint32_t> unnamed = WrongAndUnnamed();
            EXPECT_TRUE(unnamed.empty() || (c.spoiled && unnamed == std::vector<std::uint32_t>{spoiled}));
            EXPECT_FALSE(missing.empty());
            continue;
        }
        EXPECT_TRUE(WrongAndUnnamed().empty());
        EXPECT_TRUE(missing.empty());
        EXPECT_EQ(WrongOligos(), 0u);
        for (const std::uint32_t a : misreadOnes) {
            EXPECT_EQ(report.oligos[a].state, kOligoRebuilt) << a;
            if (c.expect == kUnproved) {
                EXPECT_TRUE(Named(a)) << a;
            }
        }
        if (c.spoiled) {
            EXPECT_EQ(report.oligos[spoiled].state, kOligoRebuilt);
        }
    }
}

// The same losses with the misread oligos' bytes ignored: beyond reach,
// as the codewords stood when every oligo not read was an erasure.
TEST_F(StripeOfRandomPayloads, MisreadOligosNotMarkedAreErasures) {
    std::uint32_t position = 0;
    for (; position < 20; position += 10) {
        Lose(At(0, position));
        Lose(At(1, position));
    }
    for (; position < 70; position += 10) {
        Misread(At(0, position), {static_cast<int>(position / 10)});
        Lose(At(1, position));
    }
    misread.assign(misread.size(), 0);
    Rebuild();
    EXPECT_FALSE(missing.empty());
    EXPECT_TRUE(WrongAndUnnamed().empty());
}

// Random stripes: losses, misread oligos wrong in a few lanes or all of
// them, tentative ones right or wrong. Whatever the codewords make of
// them, an oligo left wrong is named, missing or unproved, never taken as
// sure; and half the stripes at these rates or more come back whole.
TEST_F(StripeOfRandomPayloads, MisreadOligosNeverLeaveAWrongOligoUnnamed) {
    std::mt19937 engine(29);
    const auto total = static_cast<std::uint32_t>(geometry.TotalOligos());
    int whole = 0;
    constexpr int kTrials = 40;
    for (int trial = 0; trial < kTrials; ++trial) {
        bytes = truth;
        have.assign(have.size(), 1);
        tentative.assign(tentative.size(), kSettled);
        misread.assign(misread.size(), 0);
        report = RecoverReport{};
        report.oligos.resize(have.size());
        missing.clear();
        unproved.clear();
        for (std::uint32_t a = 0; a < total; ++a) {
            const std::uint32_t roll = engine() % 1000;
            if (roll < 10) {
                Lose(a);
            } else if (roll < 80) {
                std::vector<int> lanes;
                const int wrong = roll < 13 ? kPayload : 1 + static_cast<int>(engine() % 3);
                for (int n = 0; n < wrong; ++n) lanes.push_back(wrong == kPayload ? n : static_cast<int>(engine() % kPayload));
                std::sort(lanes.begin(), lanes.end());
                lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
                Misread(a, lanes);
            } else if (roll < 90) {
                tentative[a] = kReadOnce;
                if (roll < 83) Spoil(a);  // its check held by chance
            }
        }
        Rebuild();
        ASSERT_TRUE(WrongAndUnnamed().empty()) << "trial " << trial;
        whole += missing.empty() && WrongOligos() == 0;
    }
    EXPECT_GE(whole, kTrials / 2) << whole;
}

}  // namespace
}  // namespace quenlix::pool::recover
