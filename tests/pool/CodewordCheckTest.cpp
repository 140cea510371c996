// Oligos whose check holds yet that their codewords contradict: found on a
// single codeword, and in recovery, where a forged oligo (a wrong payload
// written as a valid oligo of its address, as a read whose check holds by
// chance would give) must never reach the file.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "PoolTestSupport.h"
#include "pool/CodewordCheck.h"
#include "pool/ErasureCode.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {
namespace {

using pooltest::MakePool;
using pooltest::RandomBytes;
using pooltest::RecoverFrom;
using pooltest::SequencesOf;

constexpr int kData = 10, kRedundancy = 4, kBytes = 8;

struct CodewordCase {
    const char* what;
    std::vector<int> lost;   // positions not known
    std::vector<int> wrong;  // known positions with a changed byte
    bool agree;
    int located;  // -1: none
};

void PrintTo(const CodewordCase& c, std::ostream* out) { *out << c.what; }

class SingleCodeword : public ::testing::TestWithParam<CodewordCase> {};

TEST_P(SingleCodeword, TellsAndLocatesWrongFragments) {
    const CodewordCase& c = GetParam();
    std::mt19937 engine(7);
    std::vector<std::vector<std::uint8_t>> fragments(kData + kRedundancy, std::vector<std::uint8_t>(kBytes));
    for (int i = 0; i < kData; ++i) {
        for (auto& b : fragments[static_cast<std::size_t>(i)]) b = static_cast<std::uint8_t>(engine());
    }
    std::vector<std::uint8_t*> pointers;
    for (auto& f : fragments) pointers.push_back(f.data());
    ErasureCode code;
    code.Encode(kData, kRedundancy, kBytes, pointers.data(), pointers.data() + kData);
    // One byte changed: the smallest fault a wrong oligo can carry.
    for (int w : c.wrong) fragments[static_cast<std::size_t>(w)][static_cast<std::size_t>(w % kBytes)] ^= 0x5A;
    CodewordView word;
    word.k = kData;
    word.r = kRedundancy;
    word.length = kBytes;
    for (auto& f : fragments) word.fragments.push_back(f.data());
    word.known.assign(kData + kRedundancy, true);
    for (int l : c.lost) word.known[static_cast<std::size_t>(l)] = false;
    CodewordCheck check(code);
    EXPECT_EQ(check.Agree(word), c.agree);
    EXPECT_EQ(check.LocateWrong(word), c.located);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleCodeword,
    ::testing::Values(CodewordCase{"all known and right", {}, {}, true, -1},
                      CodewordCase{"a data fragment wrong", {}, {3}, false, 3},
                      CodewordCase{"the last data fragment wrong", {}, {9}, false, 9},
                      CodewordCase{"a redundancy fragment wrong", {}, {12}, false, 12},
                      CodewordCase{"lost data, a wrong one beside, two to spare", {0, 5}, {7}, false, 7},
                      CodewordCase{"lost redundancy, a wrong data fragment", {10, 13}, {2}, false, 2},
                      CodewordCase{"one to spare: told, not located", {1, 4, 11}, {6}, false, -1},
                      CodewordCase{"none to spare: nothing to tell", {1, 4, 11, 12}, {6}, true, -1},
                      CodewordCase{"two wrong: no single one explains them", {}, {2, 8}, false, -1}),
    [](const ::testing::TestParamInfo<CodewordCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// A pool read cleanly (three reads an oligo), with forged oligos in place of
// some true ones.
class ForgedOligos : public ::testing::Test {
protected:
    void MakeFor(std::size_t fileBytes) {
        bytes = RandomBytes(fileBytes, 23);
        oligos = SequencesOf(MakePool(bytes).text);
        const RecoverResult clean = RecoverFrom(oligos);
        ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered);
        header = clean.header;
        geometry = std::make_unique<PoolGeometry>(header.fileBytes, PayloadBytesFor(header.length), header.redundancyPercent);
        scrambler = std::make_unique<Scrambler>(header.poolId, DataLayout(header.length, header.totalOligos));
        // Data and redundancy oligos come first, in address order.
        for (std::uint32_t address = 0; address < header.totalOligos; ++address) {
            const Letters letters = LettersOf(oligos[address]);
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler->Layout().bodyBytes()));
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(scrambler->Layout().payloadBytes));
            PackLetters(letters.data(), header.length, packed.data());
            const DecodedOligo d = DecodeOligo(*scrambler, packed.data(), payload.data());
            ASSERT_TRUE(d.checkHolds);
            ASSERT_EQ(d.address, address);
        }
    }
    // A valid oligo of `address` whose payload differs from the true one in
    // one byte: its check holds, as a read's does that errs by chance into
    // another payload.
    std::string Forged(std::uint32_t address) const {
        const Letters letters = LettersOf(oligos[address]);
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler->Layout().bodyBytes()));
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(scrambler->Layout().payloadBytes));
        PackLetters(letters.data(), header.length, packed.data());
        DecodeOligo(*scrambler, packed.data(), payload.data());
        payload[address % payload.size()] ^= 0x21;
        const ScreenTest screen(Screen{}, Primers{}, header.length);
        EXPECT_TRUE(EncodeOligo(*scrambler, screen, address, payload.data(), packed.data()));
        Letters forged(static_cast<std::size_t>(header.length));
        UnpackLetters(packed.data(), header.length, forged.data());
        return TextOf(forged.data(), forged.size());
    }
    // The same wrong payload under a later seed than the writer's whose
    // oligo meets the screen too: its check holds, as a chance read's does,
    // yet the writer would have kept the earlier seed.
    std::string ForgedUnderOtherSeed(std::uint32_t address) const {
        const OligoLayout& layout = scrambler->Layout();
        const ScreenTest screen(Screen{}, Primers{}, header.length);
        const std::string written = Forged(address);
        std::vector<std::uint8_t> body(static_cast<std::size_t>(layout.bodyBytes()));
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(layout.payloadBytes));
        const Letters letters = LettersOf(written);
        PackLetters(letters.data(), header.length, body.data());
        const DecodedOligo d = DecodeOligo(*scrambler, body.data(), payload.data());
        EXPECT_TRUE(d.checkHolds);
        const int tailStart = 8 + 8 * layout.payloadBytes, tailBits = layout.tailBits();
        for (int step = 1; step < 256; ++step) {
            const int seed = (d.seed + step) & 255;
            std::fill(body.begin(), body.end(), 0);
            body[0] = static_cast<std::uint8_t>(seed);
            std::copy(payload.begin(), payload.end(), body.begin() + 1);
            scrambler->ScramblePayload(seed, address, body.data() + 1);
            const std::uint64_t tail = ((std::uint64_t{address} << layout.checkBits) | scrambler->Check(address, payload.data())) ^
                                       scrambler->TailMask(seed);
            for (int b = 0; b < tailBits; ++b) {
                const int at = tailStart + b;
                body[static_cast<std::size_t>(at / 8)] |= static_cast<std::uint8_t>(((tail >> (tailBits - 1 - b)) & 1) << (7 - at % 8));
            }
            if (!screen.Passes(body.data())) continue;
            std::vector<std::uint8_t> decoded(payload.size());
            const DecodedOligo again = DecodeOligo(*scrambler, body.data(), decoded.data());
            EXPECT_TRUE(again.checkHolds && again.address == address && decoded == payload);
            Letters forged(static_cast<std::size_t>(header.length));
            UnpackLetters(body.data(), header.length, forged.data());
            return TextOf(forged.data(), forged.size());
        }
        ADD_FAILURE() << "no other seed meets the screen";
        return written;
    }
    // Three clean reads of every oligo but those in `replace` (forged
    // instead, under another seed than the writer's with `otherSeed`) and
    // `lose` (none).
    std::vector<std::string> Reads(const std::vector<std::uint32_t>& replace, const std::vector<std::uint32_t>& lose,
                                   bool otherSeed = false) const {
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            const auto address = static_cast<std::uint32_t>(i);
            if (std::find(lose.begin(), lose.end(), address) != lose.end() && i < header.totalOligos) continue;
            const bool forged = i < header.totalOligos && std::find(replace.begin(), replace.end(), address) != replace.end();
            reads.insert(reads.end(), 3, !forged ? oligos[i] : otherSeed ? ForgedUnderOtherSeed(address) : Forged(address));
        }
        return reads;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> oligos;
    PoolHeader header;
    std::unique_ptr<PoolGeometry> geometry;
    std::unique_ptr<Scrambler> scrambler;
};

enum class Where { FirstData, LastData, RowRedundancy, ColumnRow };

struct ForgedCase {
    const char* what;
    std::size_t fileBytes;
    std::vector<Where> forged;
    std::uint32_t alsoLost;  // oligos of row 0 lost besides
    bool recovered;          // false: refused, nothing written
};

void PrintTo(const ForgedCase& c, std::ostream* out) { *out << c.what; }

class ForgedOligoCases : public ForgedOligos, public ::testing::WithParamInterface<ForgedCase> {
protected:
    std::uint32_t AddressOf(Where where, std::size_t n) const {
        const Stripe& stripe = geometry->StripeAt(0);
        switch (where) {
            case Where::FirstData: return PoolGeometry::AddressAt(stripe, 0, static_cast<std::uint32_t>(n));
            case Where::LastData: return stripe.baseAddress + stripe.dataCount - 1 - static_cast<std::uint32_t>(n) * stripe.rows;
            case Where::RowRedundancy: return PoolGeometry::AddressAt(stripe, 0, stripe.rowData + static_cast<std::uint32_t>(n));
            case Where::ColumnRow: return PoolGeometry::AddressAt(stripe, stripe.rows, static_cast<std::uint32_t>(n));
        }
        return 0;
    }
    // The forged oligos' addresses, and the others their rows lose.
    void ForgedAndLost(const ForgedCase& c, std::vector<std::uint32_t>& forged, std::vector<std::uint32_t>& lost) const;
    void Check(const ForgedCase& c, const std::vector<std::uint32_t>& forged, const RecoverResult& result) const;
    std::uint32_t RowOf(std::uint32_t address) const {
        const Stripe& stripe = geometry->StripeAt(0);
        for (std::uint32_t row = 0; row < stripe.allRows(); ++row) {
            for (std::uint32_t position = 0; position < stripe.rowLength(); ++position) {
                if (PoolGeometry::AddressAt(stripe, row, position) == address) return row;
            }
        }
        return 0;
    }
};

RecoverResult RecoverOnThreads(const std::vector<std::string>& reads, unsigned threads) {
    RecoveryLimits limits;
    limits.threads = threads;
    Recovery recovery("", "", limits);
    for (const std::string& read : reads) recovery.AddRead(read);
    return recovery.Finish();
}

// Where a stripe's wrong cells are looked for by trial, the trials spread
// over threads find what one thread finds, the same cells first.
TEST_P(ForgedOligoCases, AreRebuiltOrRefusedNeverTaken) {
    const ForgedCase& c = GetParam();
    MakeFor(c.fileBytes);
    if (HasFatalFailure()) return;
    std::vector<std::uint32_t> forged, lost;
    ForgedAndLost(c, forged, lost);
    const std::vector<std::string> reads = Reads(forged, lost);
    const RecoverResult alone = RecoverOnThreads(reads, 1);
    Check(c, forged, alone);
    const RecoverResult shared = RecoverOnThreads(reads, 6);
    EXPECT_EQ(shared.outcome, alone.outcome);
    EXPECT_EQ(shared.missing, alone.missing);
    EXPECT_EQ(ReportTsv(shared), ReportTsv(alone));
}

// Forged under a seed the writer would not have kept: not taken even where
// the codewords could not tell (a row with one to spare, two in one row).
class OtherSeedCases : public ForgedOligoCases {};

TEST_P(OtherSeedCases, AreNotTakenAsRead) {
    const ForgedCase& c = GetParam();
    MakeFor(c.fileBytes);
    if (HasFatalFailure()) return;
    std::vector<std::uint32_t> forged, lost;
    ForgedAndLost(c, forged, lost);
    Check(c, forged, RecoverFrom(Reads(forged, lost, true)));
}

void ForgedOligoCases::ForgedAndLost(const ForgedCase& c, std::vector<std::uint32_t>& forged, std::vector<std::uint32_t>& lost) const {
    for (std::size_t n = 0; n < c.forged.size(); ++n) forged.push_back(AddressOf(c.forged[n], n));
    // The row of each forged oligo (in another row than the first's) loses
    // `alsoLost` positions, from its second on for the first, further on
    // for the next, forged ones skipped: the columns through one row's
    // losses are whole in the other rows.
    const Stripe& stripe = geometry->StripeAt(0);
    std::vector<std::uint32_t> lossRows;
    for (std::size_t n = 0; n < forged.size(); ++n) {
        const std::uint32_t row = RowOf(forged[n]);
        if (std::find(lossRows.begin(), lossRows.end(), row) != lossRows.end()) continue;
        const std::size_t first = lost.size();
        for (auto position = static_cast<std::uint32_t>(1 + c.alsoLost * lossRows.size());
             lost.size() - first < c.alsoLost && position < stripe.rowLength(); ++position) {
            const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
            if (address != kVirtual && std::find(forged.begin(), forged.end(), address) == forged.end()) lost.push_back(address);
        }
        lossRows.push_back(row);
    }
}

void ForgedOligoCases::Check(const ForgedCase& c, const std::vector<std::uint32_t>& forged, const RecoverResult& result) const {
    if (c.recovered) {
        ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes);
        for (const std::uint32_t address : forged) EXPECT_EQ(result.report.oligos[address].state, 'b') << address;
    } else {
        EXPECT_NE(result.outcome, RecoverOutcome::Recovered);
        EXPECT_TRUE(result.file.Bytes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedOligoCases,
    ::testing::Values(
        // One row of 91 data and 10 redundancy positions.
        ForgedCase{"one row, a data oligo", 3000, {Where::FirstData}, 0, true},
        ForgedCase{"one row, the last data oligo", 3000, {Where::LastData}, 0, true},
        ForgedCase{"one row, a redundancy oligo", 3000, {Where::RowRedundancy}, 0, true},
        ForgedCase{"one row, a data oligo, eight others lost", 3000, {Where::FirstData}, 8, true},
        ForgedCase{"one row, a data oligo, nine others lost", 3000, {Where::FirstData}, 9, false},
        // Decoded with errors and erasures: e wrong and f lost are found
        // while 2e + f <= r (10 here), and refused beyond.
        ForgedCase{"one row, two forged", 3000, {Where::FirstData, Where::RowRedundancy}, 0, true},
        ForgedCase{"one row, five forged", 3000, {Where::FirstData, Where::FirstData, Where::FirstData, Where::RowRedundancy, Where::LastData}, 0, true},
        ForgedCase{"one row, four forged, two others lost", 3000, {Where::FirstData, Where::FirstData, Where::FirstData, Where::RowRedundancy}, 2, true},
        ForgedCase{"one row, six forged", 3000,
                   {Where::FirstData, Where::FirstData, Where::FirstData, Where::FirstData, Where::RowRedundancy, Where::LastData}, 0, false},
        ForgedCase{"one row, three forged, five others lost", 3000, {Where::FirstData, Where::FirstData, Where::RowRedundancy}, 5, false},
        // Rows under a column row.
        ForgedCase{"column row stripe, a data oligo", 70000, {Where::FirstData}, 0, true},
        ForgedCase{"column row stripe, the column row", 70000, {Where::ColumnRow}, 0, true},
        ForgedCase{"column row stripe, forged oligos in two rows", 70000, {Where::FirstData, Where::LastData}, 0, true},
        ForgedCase{"column row stripe, two forged in one row", 70000, {Where::FirstData, Where::RowRedundancy}, 0, true},
        // Rows of 67 data and 4 redundancy positions: with four others lost
        // the forged oligo's row has nothing to spare, and only the columns
        // through what it rebuilds tell.
        ForgedCase{"column row stripe, a row with nothing to spare", 70000, {Where::FirstData}, 4, true},
        ForgedCase{"column row stripe, a row one short", 70000, {Where::FirstData}, 5, true},
        // Two such rows in one stripe: each forged oligo is found in turn,
        // the columns through what its erasure rebuilds confirming it.
        ForgedCase{"column row stripe, two rows with nothing to spare", 70000, {Where::FirstData, Where::LastData}, 4, true},
        ForgedCase{"column row stripe, two rows one short", 70000, {Where::FirstData, Where::LastData}, 5, true},
        ForgedCase{"column row stripe, a row and the column row with nothing to spare", 70000,
                   {Where::FirstData, Where::ColumnRow}, 4, true}),
    [](const ::testing::TestParamInfo<ForgedCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherSeedCases,
    ::testing::Values(ForgedCase{"one row, a data oligo, nine others lost", 3000, {Where::FirstData}, 9, true},
                      ForgedCase{"one row, two forged", 3000, {Where::FirstData, Where::RowRedundancy}, 0, true},
                      ForgedCase{"one row, a data oligo, ten others lost", 3000, {Where::FirstData}, 10, false}),
    [](const ::testing::TestParamInfo<ForgedCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace quenlix::pool
