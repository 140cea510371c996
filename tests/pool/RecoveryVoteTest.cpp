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

std::string Backwards(std::string text) {
    Letters letters;
    for (char c : text) letters.push_back(static_cast<std::uint8_t>(LetterValue(c)));
    ReverseComplement(letters.data(), letters.size());
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = LetterOf(letters[i]);
    return text;
}

// A small pool with a data oligo x whose backward reading names the
// existing address of another oligo a, with a seed a's own oligo does not
// carry: the erring reads of x then all repeat one false reading of a.
class BackwardsPair : public ::testing::Test {
protected:
    void SetUp() override {
        bytes = RandomBytes(3000, 91);
        oligos = SequencesOf(MakePool(bytes).text);
        const RecoverResult clean = RecoverFrom(oligos);
        ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered);
        const std::uint64_t total = clean.header.totalOligos;
        const Scrambler scrambler(clean.header.poolId, DataLayout(clean.header.length, total));
        std::vector<std::optional<std::size_t>> oligoAt(total);
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            const Decoded d = DecodeText(scrambler, oligos[i], false);
            if (d.checkHolds && d.address < total) oligoAt[d.address] = i;
        }
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            const Decoded back = DecodeText(scrambler, oligos[i], true);
            if (back.address >= total || !oligoAt[back.address] || *oligoAt[back.address] == i) continue;
            if (DecodeText(scrambler, oligos[*oligoAt[back.address]], false).seed == back.seed) continue;
            x = i;
            a = *oligoAt[back.address];
            xAddress = DecodeText(scrambler, oligos[x], false).address;
            aAddress = back.address;
            return;
        }
        FAIL() << "no oligo of this pool reads as another backwards";
    }
    // Every oligo but x and a read three times cleanly.
    std::vector<std::string> CleanReadsOfTheOthers() const {
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            if (i != x && i != a) reads.insert(reads.end(), 3, oligos[i]);
        }
        return reads;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> oligos;
    std::size_t x = 0, a = 0;
    std::uint32_t xAddress = 0, aAddress = 0;
};

// When every read of a's own oligo has an error too, x's false reading must
// not outvote them. Errors lie in the payload, clear of seed, address and
// check, each read's its own.
TEST_F(BackwardsPair, ErringReadsReadBackwardsDoNotOutvoteAnOligoWithoutCleanReads) {
    std::vector<std::string> reads = CleanReadsOfTheOthers();
    reads.push_back(oligos[x]);
    for (std::size_t n = 0; n < 8; ++n) reads.push_back(WithError(oligos[x], 20 + 13 * n));
    for (std::size_t n = 0; n < 4; ++n) reads.push_back(WithError(oligos[a], 30 + 17 * n));

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.bytes, bytes);
    EXPECT_EQ(result.report.oligos[aAddress].state, 'r') << "the oligo at " << aAddress << " was not read from its reads";
    EXPECT_EQ(result.report.oligos[aAddress].reads, 4u);
}

// With a lost from the run, x's erring reads (some read backwards by the
// sequencer) fit x one way and a the other, with the same votes for both;
// the check of x's vote still takes them for x, and a is rebuilt.
TEST_F(BackwardsPair, ReadsThatFitTwoAddressesGoWhereTheirVoteChecks) {
    std::vector<std::string> reads = CleanReadsOfTheOthers();
    for (std::size_t n = 0; n < 4; ++n) {
        const std::string erring = WithError(oligos[x], 25 + 19 * n);
        reads.push_back(n % 2 ? Backwards(erring) : erring);
    }

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.bytes, bytes);
    EXPECT_EQ(result.report.oligos[xAddress].state, 'r') << "the oligo at " << xAddress << " was not read from its reads";
    EXPECT_EQ(result.report.oligos[aAddress].state, 'b');
}

}  // namespace
}  // namespace quenlix::pool
