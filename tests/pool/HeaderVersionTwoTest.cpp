// The header of format version 2: its bytes hold a CRC-32, its pieces a
// check each and two parity pieces across them, so that losing every copy
// of any one or two pieces loses nothing; and pools of every shape round
// trip through it.
#include <gtest/gtest.h>

#include <random>

#include "PoolTestSupport.h"
#include "pool/Digest.h"
#include "pool/HeaderChoice.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {
namespace {

using pooltest::MakePool;
using pooltest::RandomBytes;
using pooltest::RecoverFrom;
using pooltest::SequencesOf;

PoolHeader SomeHeader() {
    PoolHeader header;
    header.length = 150;
    header.redundancyPercent = 10;
    header.addressBits = 12;
    header.poolId = 0x0123456789ABCDEFULL;
    header.fileBytes = 99000;
    header.totalOligos = 3300;
    header.digest = Sha256Of("abc", 3);
    header.name = "notes.txt";
    header.dataPayloadBytes = 33;
    return header;
}

TEST(HeaderVersionTwo, EveryChangedByteIsCaughtAndAnUnknownProfileRefused) {
    const PoolHeader header = SomeHeader();
    const std::vector<std::uint8_t> bytes = SerializeHeader(header);
    ASSERT_EQ(bytes.size(), 71u + header.name.size());
    const PoolHeader back = ParseHeader(bytes);
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.profile, kProfileIllumina);
    EXPECT_EQ(back.dataPayloadBytes, 33);
    EXPECT_EQ(back.name, "notes.txt");
    EXPECT_EQ(back.poolId, header.poolId);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<std::uint8_t> changed = bytes;
            changed[i] ^= flip;
            EXPECT_THROW(ParseHeader(changed), std::runtime_error) << "byte " << i;
        }
    }
    // Profiles 0 (illumina) and 1 (nanopore) are read; any other refused.
    PoolHeader nanopore = header;
    nanopore.profile = kProfileNanopore;
    EXPECT_EQ(ParseHeader(SerializeHeader(nanopore)).profile, kProfileNanopore);
    PoolHeader unknown = header;
    unknown.profile = 2;
    EXPECT_THROW(ParseHeader(SerializeHeader(unknown)), std::runtime_error);
}

// The header's parts agree for pools of every size, those past 2^22
// oligos (a byte less of payload) included, and not once a field is off.
TEST(HeaderVersionTwo, HoldsTogetherAtEverySizeAndNotWithAFieldOff) {
    for (const std::uint64_t fileBytes : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{10} << 20, std::uint64_t{200} << 20,
                                          std::uint64_t{1} << 30}) {
        SCOPED_TRACE(fileBytes);
        PoolHeader header = SomeHeader();
        header.fileBytes = fileBytes;
        const bool wide = PoolGeometry(fileBytes, PayloadBytesFor(150), 10).TotalOligos() > (std::uint64_t{1} << kHeaderAddressBits);
        header.dataPayloadBytes = PayloadBytesFor(150) - (wide ? 1 : 0);
        header.totalOligos = PoolGeometry(fileBytes, header.dataPayloadBytes, 10).TotalOligos();
        header.addressBits = DataLayout(150, header.totalOligos).addressBits;
        EXPECT_EQ(wide, fileBytes >= (std::uint64_t{200} << 20));
        EXPECT_TRUE(HeaderHoldsTogether(ParseHeader(SerializeHeader(header))));
        PoolHeader off = header;
        off.dataPayloadBytes = wide ? PayloadBytesFor(150) : PayloadBytesFor(150) - 1;
        EXPECT_FALSE(HeaderHoldsTogether(off));
        off = header;
        ++off.totalOligos;
        EXPECT_FALSE(HeaderHoldsTogether(off));
        off = header;
        off.addressBits = header.addressBits + 1;
        EXPECT_FALSE(HeaderHoldsTogether(off));
    }
    // Version 1 had no payload field: the body's own.
    PoolHeader old = SomeHeader();
    old.version = 1;
    old.dataPayloadBytes = 0;
    old.fileBytes = 99000;
    old.totalOligos = PoolGeometry(99000, 33, 10).TotalOligos();
    EXPECT_TRUE(HeaderHoldsTogether(ParseHeader(SerializeHeader(old))));
}

// Recover takes the header of a pool past 2^22 oligos as it takes any
// other, and lays the pool out in the data oligos' payload, a byte less
// than the header oligos'. Such a pool (200 MiB and more) is too large to
// write and read back here; its header is not.
TEST(HeaderVersionTwo, RecoverTakesTheHeaderOfAPoolPastTwoToTheTwentyTwoOligos) {
    for (const std::uint64_t fileBytes : {std::uint64_t{99000}, std::uint64_t{200} << 20, std::uint64_t{1} << 30}) {
        SCOPED_TRACE(fileBytes);
        PoolHeader header = SomeHeader();
        header.fileBytes = fileBytes;
        const bool wide = fileBytes >= (std::uint64_t{200} << 20);
        header.dataPayloadBytes = PayloadBytesFor(150) - (wide ? 1 : 0);
        header.totalOligos = PoolGeometry(fileBytes, header.dataPayloadBytes, 10).TotalOligos();
        header.addressBits = DataLayout(150, header.totalOligos).addressBits;
        ASSERT_EQ(wide, header.totalOligos > (std::uint64_t{1} << kHeaderAddressBits));
        const PoolHeader read = ParseHeader(SerializeHeader(header));
        EXPECT_TRUE(HeaderFitsReads(read, 150, std::nullopt));
        EXPECT_TRUE(HeaderFitsReads(read, 150, header.poolId));
        EXPECT_FALSE(HeaderFitsReads(read, 150, header.poolId + 1));
        EXPECT_FALSE(HeaderFitsReads(read, 149, std::nullopt));
        PoolHeader off = read;
        ++off.totalOligos;
        EXPECT_FALSE(HeaderFitsReads(off, 150, std::nullopt));
        const PoolGeometry geometry = DataGeometry(read);
        EXPECT_EQ(geometry.TotalOligos(), header.totalOligos);
        EXPECT_EQ(geometry.DataOligos(), (fileBytes + header.dataPayloadBytes - 1) / header.dataPayloadBytes);
    }
}

// A pool of several rows whose oligos are each read once, but for the
// header pieces named: every copy of those is gone.
class HeaderPieceLoss : public ::testing::Test {
protected:
    void SetUp() override {
        bytes = RandomBytes(5000, 77);
        oligos = SequencesOf(MakePool(bytes, {}, "a rather long file name.tar.gz").text);
        const RecoverResult clean = RecoverFrom(oligos);
        ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered) << clean.message;
        total = clean.header.totalOligos;
        pieces = static_cast<int>((oligos.size() - total) / kHeaderCopiesV2);
        ASSERT_EQ(static_cast<std::size_t>(pieces * kHeaderCopiesV2), oligos.size() - total);
        ASSERT_GE(pieces, 4);
    }
    RecoverResult Without(const std::vector<int>& lost) const {
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            const bool header = i >= total;
            const int piece = header ? static_cast<int>((i - total) % static_cast<std::size_t>(pieces)) : -1;
            if (header && std::find(lost.begin(), lost.end(), piece) != lost.end()) continue;
            reads.push_back(oligos[i]);
        }
        return RecoverFrom(reads);
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> oligos;
    std::size_t total = 0;
    int pieces = 0;
};

TEST_F(HeaderPieceLoss, AnyOneOrTwoPiecesLostInEveryCopyCostNothing) {
    for (int a = 0; a < pieces; ++a) {
        for (int b = a; b < pieces; ++b) {
            const RecoverResult result = Without(a == b ? std::vector<int>{a} : std::vector<int>{a, b});
            ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << "pieces " << a << ", " << b << ": " << result.message;
            EXPECT_EQ(result.file.Bytes(), bytes);
        }
    }
}

TEST_F(HeaderPieceLoss, ThreePiecesLostAreRefusedNamingALostOne) {
    for (const std::vector<int>& lost : {std::vector<int>{1, 2, 3}, std::vector<int>{0, 2, 4}}) {
        const RecoverResult result = Without(lost);
        EXPECT_NE(result.outcome, RecoverOutcome::Recovered) << result.message;
        EXPECT_TRUE(result.file.Bytes().empty());
    }
    const RecoverResult result = Without({1, 2, 3});
    EXPECT_EQ(result.outcome, RecoverOutcome::NotEnough) << result.message;
    EXPECT_NE(result.message.find("header oligo 1"), std::string::npos) << result.message;
    // A piece of this version is written twice: two copies are missing.
    EXPECT_EQ(result.missing, (std::vector<std::string>{"header piece 1, copy 0", "header piece 1, copy 1"}));
}

struct RoundTripCase {
    const char* what;
    std::size_t fileBytes;
    int length, redundancy;
    const char* forward;
    const char* reverse;
    std::string name;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.what; }

class VersionTwoRoundTrips : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(VersionTwoRoundTrips, ComeBackWithTheirHeader) {
    const RoundTripCase& c = GetParam();
    PoolOptions options;
    options.length = c.length;
    options.redundancyPercent = c.redundancy;
    options.forwardPrimer = c.forward;
    options.reversePrimer = c.reverse;
    const std::vector<std::uint8_t> bytes = RandomBytes(c.fileBytes, 5);
    const pooltest::MadePool made = MakePool(bytes, options, c.name);
    const RecoverResult result = RecoverFrom(SequencesOf(made.text), c.forward, c.reverse);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.header.version, 2);
    EXPECT_EQ(result.header.name, c.name);
    EXPECT_EQ(result.header.dataPayloadBytes, PayloadBytesFor(c.length));
    const int slices = HeaderOligoCount(71 + c.name.size(), HeaderSliceBytes(PayloadBytesFor(c.length)));
    EXPECT_EQ(made.summary.headerOligos, static_cast<std::uint64_t>(kHeaderCopiesV2 * (slices + kHeaderParityPieces)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTwoRoundTrips,
    ::testing::Values(RoundTripCase{"empty file", 0, 150, 10, "", "", "empty"},
                      RoundTripCase{"one payload", 33, 150, 10, "", "", "one.bin"},
                      RoundTripCase{"shortest oligos, longest name", 4000, 60, 10, "", "", std::string(255, 'n')},
                      RoundTripCase{"longest oligos, no redundancy", 9000, 200, 0, "", "", "x"},
                      RoundTripCase{"much redundancy and primers", 3000, 100, 60, "ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT", "p.dat"},
                      RoundTripCase{"column rows", 70000, 150, 10, "", "", "columns.bin"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// A body taken for a header oligo of version 2 must hold the header
// scrambling's check (6 bits at 150 letters), name an address among the
// header's, and hold the piece check (16 bits) for the piece and piece
// count that address can stand for. Random bodies and the data oligos of
// a pool: none passes all three, though about one in 64 passes the first.
TEST(HeaderVersionTwo, NoDataOligoIsTakenForAHeaderOligo) {
    constexpr int kLength = 150;
    const Scrambler headerScrambler(kHeaderKey, HeaderLayout(kLength));
    const int p = headerScrambler.Layout().payloadBytes;
    const std::uint32_t top = (std::uint32_t{1} << kHeaderAddressBits) - 1;
    const std::uint32_t span = HeaderAddressSpan(p);
    std::vector<std::uint8_t> body(static_cast<std::size_t>(headerScrambler.Layout().bodyBytes()));
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(p));
    std::uint64_t sampled = 0, checkHolds = 0, taken = 0;
    auto examine = [&] {
        ++sampled;
        const DecodedOligo d = DecodeOligo(headerScrambler, body.data(), payload.data());
        if (!d.checkHolds) return;
        ++checkHolds;
        if (d.address > top || top - d.address >= span) return;
        const auto below = static_cast<int>(top - d.address);
        for (int pieces = 1 + kHeaderParityPieces; pieces < 256; ++pieces) {
            for (int copy = 0; copy < kHeaderCopiesV2; ++copy) {
                const int j = below - copy * pieces;
                if (j >= 0 && j < pieces && PieceCheckHolds(payload, j, pieces)) ++taken;
            }
        }
    };
    std::mt19937_64 engine(99);
    for (int i = 0; i < 400000; ++i) {
        for (std::uint8_t& b : body) b = static_cast<std::uint8_t>(engine());
        examine();
    }
    const std::vector<std::string> oligos = SequencesOf(MakePool(RandomBytes(200000, 8)).text);
    for (std::size_t i = 0; i + 10 < oligos.size(); ++i) {
        Letters letters = LettersOf(oligos[i]);
        PackLetters(letters.data(), kLength, body.data());
        examine();
        ReverseComplement(letters.data(), letters.size());
        PackLetters(letters.data(), kLength, body.data());
        examine();
    }
    EXPECT_EQ(taken, 0u);
    // The tail check alone lets about one in 64 through.
    EXPECT_NEAR(static_cast<double>(checkHolds) / static_cast<double>(sampled), 1.0 / 64, 0.2 / 64);
    // What the piece check adds, on payloads that reached a header address
    // with their tail check holding: one in 65536 for a given piece and
    // count, where version 1 took every one.
    std::uint64_t pass = 0;
    for (int i = 0; i < 200000; ++i) {
        for (std::uint8_t& b : payload) b = static_cast<std::uint8_t>(engine());
        pass += PieceCheckHolds(payload, 2, 5);
    }
    EXPECT_LE(pass, 12u);  // about 3 expected
}

// Header oligos of two pools: well read, each pool's first piece, and no
// header chosen between them, even when neither first piece's copy 0 was
// read (which the two-pool test of the top address alone would miss).
TEST(HeaderVersionTwo, HeaderOligosOfTwoPoolsAreRefused) {
    std::vector<std::string> reads;
    std::vector<std::uint64_t> ids;
    for (const std::uint32_t seed : {1u, 2u}) {
        const pooltest::MadePool made = MakePool(RandomBytes(3000, seed));
        ids.push_back(made.summary.poolId);
        const std::vector<std::string> oligos = SequencesOf(made.text);
        const std::size_t headers = made.summary.headerOligos, total = oligos.size() - headers;
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            if (i == total) continue;  // piece 0, copy 0
            reads.insert(reads.end(), 2, oligos[i]);
        }
    }
    const RecoverResult result = RecoverFrom(reads);
    EXPECT_NE(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_TRUE(result.file.Bytes().empty());

    // The same through the choice itself.
    const Scrambler headerScrambler(kHeaderKey, HeaderLayout(150));
    HeaderReadsByAddress candidates;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(headerScrambler.Layout().bodyBytes()));
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(headerScrambler.Layout().payloadBytes));
    for (std::size_t i = 0; i < reads.size(); i += 2) {
        const Letters letters = LettersOf(reads[i]);
        PackLetters(letters.data(), 150, body.data());
        const DecodedOligo d = DecodeOligo(headerScrambler, body.data(), payload.data());
        if (d.checkHolds && d.address > (std::uint32_t{1} << kHeaderAddressBits) - 64) candidates[d.address].push_back({payload, 2});
    }
    const ChosenHeader chosen = ChooseHeader(candidates, headerScrambler.Layout().payloadBytes, [](const std::vector<std::uint8_t>&) { return true; });
    EXPECT_EQ(chosen.pieces, 0);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(chosen.poolIds, ids);
}

}  // namespace
}  // namespace quenlix::pool
