// The vote of recovery on read sets built by hand: which reads speak for
// an oligo when none of its reads is free of errors.
#include <gtest/gtest.h>

#include <optional>

#include "PoolTestSupport.h"
#include "pool/PoolFormat.h"

namespace quenlix::pool {
namespace {

using pooltest::MakePool;
using pooltest::RandomBytes;
using pooltest::RecoverFrom;
using pooltest::SequencesOf;

struct Decoded {
    std::uint32_t address;
    int seed;
    bool checkHolds;
};

Decoded DecodeText(const Scrambler& scrambler, const std::string& text, bool backwards) {
    Letters letters;
    for (char c : text) letters.push_back(static_cast<std::uint8_t>(LetterValue(c)));
    if (backwards) ReverseComplement(letters.data(), letters.size());
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(scrambler.Layout().payloadBytes));
    PackLetters(letters.data(), static_cast<int>(letters.size()), packed.data());
    const DecodedOligo d = DecodeOligo(scrambler, packed.data(), payload.data());
    return {d.address, d.seed, d.checkHolds};
}

// The letter at `position` changed to another.
std::string WithError(std::string text, std::size_t position) {
    const int value = LetterValue(text[position]);
    text[position] = LetterOf(static_cast<std::uint8_t>((value + 1) % 4));
    return text;
}

// An oligo read backwards lands on an existing address with another seed:
// the erring reads of that oligo then all repeat one false reading of the
// address. When every read of the address's own oligo has an error too,
// the false reading must not outvote them.
TEST(RecoveryVote, ErringReadsReadBackwardsDoNotOutvoteAnOligoWithoutCleanReads) {
    const std::vector<std::uint8_t> bytes = RandomBytes(3000, 91);
    const std::vector<std::string> oligos = SequencesOf(MakePool(bytes).text);
    const RecoverResult clean = RecoverFrom(oligos);
    ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered);
    const std::uint64_t total = clean.header.totalOligos;
    const Scrambler scrambler(clean.header.poolId, DataLayout(clean.header.length, total));
    // A data oligo x whose backward reading names the existing address of
    // another oligo a, with a seed a's own oligo does not carry.
    std::vector<std::optional<std::size_t>> oligoAt(total);
    for (std::size_t i = 0; i < oligos.size(); ++i) {
        const Decoded d = DecodeText(scrambler, oligos[i], false);
        if (d.checkHolds && d.address < total) oligoAt[d.address] = i;
    }
    std::optional<std::size_t> x, a;
    for (std::size_t i = 0; i < oligos.size() && !x; ++i) {
        const Decoded back = DecodeText(scrambler, oligos[i], true);
        if (back.address >= total || !oligoAt[back.address] || *oligoAt[back.address] == i) continue;
        if (DecodeText(scrambler, oligos[*oligoAt[back.address]], false).seed == back.seed) continue;
        x = i;
        a = *oligoAt[back.address];
    }
    ASSERT_TRUE(x) << "no oligo of this pool reads as another backwards";
    const std::uint32_t address = DecodeText(scrambler, oligos[*a], false).address;

    // Every other oligo read three times cleanly; x once cleanly and eight
    // times with one error each; a four times, each with an error of its
    // own. Errors lie in the payload, clear of seed, address and check.
    std::vector<std::string> reads;
    for (std::size_t i = 0; i < oligos.size(); ++i) {
        if (i == *a) continue;
        for (int copy = 0; copy < (i == *x ? 1 : 3); ++copy) reads.push_back(oligos[i]);
    }
    for (std::size_t n = 0; n < 8; ++n) reads.push_back(WithError(oligos[*x], 20 + 13 * n));
    for (std::size_t n = 0; n < 4; ++n) reads.push_back(WithError(oligos[*a], 30 + 17 * n));

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.bytes, bytes);
    EXPECT_EQ(result.report.oligos[address].state, 'r') << "the oligo at " << address << " was not read from its reads";
    EXPECT_EQ(result.report.oligos[address].reads, 4u);
}

}  // namespace
}  // namespace quenlix::pool
