// A header's claimed size is believed only as far as the reads bear it:
// header oligos that claim a file far beyond what the reads could hold are
// refused before anything is laid out for the claim.
#include <gtest/gtest.h>

#include "../PoolTestSupport.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pooltest {
namespace {

using namespace quenlix::pool;

// The header oligos, three copies a piece, of `header`.
std::vector<std::string> HeaderOligos(const PoolHeader& header) {
    const std::vector<std::uint8_t> bytes = SerializeHeader(header);
    const Scrambler scrambler(kHeaderKey, HeaderLayout(header.length));
    const int p = scrambler.Layout().payloadBytes;
    const int pieces = HeaderOligoCount(bytes.size(), p);
    std::vector<std::uint8_t> padded(bytes);
    padded.resize(static_cast<std::size_t>(pieces * p), 0);
    const ScreenTest screen(header.screen, Primers{}, header.length);
    const OligoEncoder encoder(scrambler, screen);
    std::vector<std::string> oligos;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(scrambler.Layout().bodyBytes()) + 8);
    Letters letters(static_cast<std::size_t>(header.length));
    for (int copy = 0; copy < kHeaderCopies; ++copy) {
        for (int j = 0; j < pieces; ++j) {
            EXPECT_TRUE(encoder.Encode(HeaderAddress(pieces, j, copy), padded.data() + j * p, body.data()));
            UnpackLetters(body.data(), header.length, letters.data());
            oligos.push_back(TextOf(letters.data(), letters.size()));
        }
    }
    return oligos;
}

TEST(ClaimedSize, BeyondWhatTheReadsHoldIsRefused) {
    // A real pool's header, its size raised: within the addresses a pool
    // may have (a geometry could be laid out) and far beyond them.
    const MadePool real = MakePool(RandomBytes(3000, 4));
    const RecoverResult read = RecoverFrom(SequencesOf(real.text));
    ASSERT_EQ(read.outcome, RecoverOutcome::Recovered);
    for (const std::uint64_t claimed : {std::uint64_t{100} << 20, std::uint64_t{100000000000}}) {
        PoolHeader header = read.header;
        header.fileBytes = claimed;
        const PoolGeometry geometry(std::min<std::uint64_t>(claimed, std::uint64_t{130} << 20), 33, header.redundancyPercent);
        header.totalOligos = claimed > (std::uint64_t{130} << 20) ? std::uint64_t{3} << 30 : geometry.TotalOligos();
        header.addressBits = 22;
        std::vector<std::string> reads = HeaderOligos(header);
        // Among reads that are no oligos at all.
        std::mt19937 engine(5);
        for (int n = 0; n < 200; ++n) {
            std::string noise(150, 'A');
            for (char& c : noise) c = "ACGT"[engine() % 4];
            reads.push_back(noise);
        }
        const RecoverResult result = RecoverFrom(reads);
        EXPECT_NE(result.outcome, RecoverOutcome::Recovered) << claimed;
        EXPECT_TRUE(result.missing.size() < 1000) << "no list of the claim's oligos: " << result.missing.size();
        EXPECT_FALSE(result.message.empty());
    }
}

}  // namespace
}  // namespace quenlix::pooltest
