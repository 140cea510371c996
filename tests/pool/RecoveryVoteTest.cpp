// The vote of recovery on read sets built by hand: which reads speak for
// an oligo when none of its reads is free of errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "PoolTestSupport.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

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
    EXPECT_EQ(result.file.Bytes(), bytes);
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
        reads.push_back(n % 2 ? pooltest::ReverseComplementText(erring) : erring);
    }

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[xAddress].state, 'r') << "the oligo at " << xAddress << " was not read from its reads";
    EXPECT_EQ(result.report.oligos[aAddress].state, 'b');
}

// As above with reads a letter short or long: with a lost, each of x's
// reads fits x one way and a the other, and x's aligned vote takes them.
TEST_F(BackwardsPair, ReadsALetterOffThatFitTwoAddressesGoWhereTheirVoteChecks) {
    std::vector<std::string> reads = CleanReadsOfTheOthers();
    const std::string& oligo = oligos[x];
    reads.push_back(oligo.substr(0, 40) + oligo.substr(41));
    reads.push_back(pooltest::ReverseComplementText(oligo.substr(0, 100) + oligo.substr(101)));
    reads.push_back(oligo.substr(0, 70) + "A" + oligo.substr(70));

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[xAddress].state, 'r') << "the oligo at " << xAddress << " was not read from its reads";
    EXPECT_EQ(result.report.oligos[xAddress].reads, 3u);
    EXPECT_EQ(result.report.oligos[aAddress].state, 'b');
}

// Neither x nor a has a read free of errors, and x has more reads: read
// backwards they outvote a's own for a's seed. Once a's vote under that
// seed gives nothing, a's own reads, naming it under its true seed, make
// the oligo.
TEST_F(BackwardsPair, AnOligoOutvotedAtItsAddressIsReadFromItsOwnReads) {
    std::vector<std::string> reads = CleanReadsOfTheOthers();
    for (std::size_t n = 0; n < 4; ++n) {
        const std::string erring = WithError(oligos[x], 25 + 19 * n);
        reads.push_back(n % 2 ? pooltest::ReverseComplementText(erring) : erring);
    }
    reads.push_back(WithError(oligos[a], 40));
    reads.push_back(pooltest::ReverseComplementText(WithError(oligos[a], 90)));

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[xAddress].state, 'r');
    EXPECT_EQ(result.report.oligos[aAddress].state, 'r') << "the oligo at " << aAddress << " was not read from its reads";
    EXPECT_EQ(result.report.oligos[aAddress].reads, 2u);
}

// x read cleanly, and three times with a wrong letter in its address: those
// three fit nowhere as read, yet read backwards they still name a's address
// under x's backward seed, three votes against the two of a's own reads
// (each with an error in the payload). One changed letter makes each fit x,
// so they are x's, and a keeps its address and its reads.
TEST_F(BackwardsPair, ReadsWithAWrongAddressLetterDoNotTakeTheAddressTheyNameBackwards) {
    const OligoLayout layout = DataLayout(static_cast<int>(oligos[x].size()), oligos.size());
    const auto address = static_cast<std::size_t>(layout.length - layout.tailBits() / 2);  // first address letter
    std::vector<std::string> reads = CleanReadsOfTheOthers();
    reads.push_back(oligos[x]);
    for (std::size_t n = 0; n < 3; ++n) reads.push_back(pooltest::ReverseComplementText(WithError(oligos[x], address + n)));
    reads.push_back(WithError(oligos[a], 40));
    reads.push_back(pooltest::ReverseComplementText(WithError(oligos[a], 90)));

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[aAddress].state, 'r') << "the oligo at " << aAddress << " was not read from its reads";
    EXPECT_EQ(result.report.oligos[aAddress].reads, 2u);
    EXPECT_EQ(result.report.oligos[xAddress].reads, 4u);
}

}  // namespace
}  // namespace quenlix::pool

namespace quenlix::pool {
namespace {

// A pool's first row, all but the oligos lost from it read three times
// cleanly; the first `lost` of the row not read at all, and the next one,
// `tied`, read twice as `tiedReads` gives it.
class FullRow : public ::testing::Test {
protected:
    void SetUp() override {
        bytes = RandomBytes(3000, 92);
        oligos = SequencesOf(MakePool(bytes).text);
        clean = RecoverFrom(oligos);
        ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered);
        const PoolHeader& header = clean.header;
        const PoolGeometry geometry(header.fileBytes, HeaderLayout(header.length).payloadBytes, header.redundancyPercent);
        const Stripe& stripe = geometry.StripeAt(0);
        ASSERT_EQ(stripe.columnParity, 0u);
        for (std::uint32_t position = 0; position < stripe.rowLength(); ++position) {
            const std::uint32_t address = PoolGeometry::AddressAt(stripe, 0, position);
            if (address != kVirtual) row.push_back(address);
        }
        lost = stripe.rowLength() - stripe.rowData;
        ASSERT_GT(row.size(), lost + 1);
        tied = row[lost];  // data oligos come first in the pool, in address order
    }
    std::vector<std::string> Reads(const std::vector<std::string>& tiedReads) const {
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            if (std::find(row.begin(), row.begin() + static_cast<long>(lost), i) != row.begin() + static_cast<long>(lost)) continue;
            if (i == tied) {
                reads.insert(reads.end(), tiedReads.begin(), tiedReads.end());
            } else {
                reads.insert(reads.end(), 3, oligos[i]);
            }
        }
        return reads;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> oligos;
    RecoverResult clean;
    std::vector<std::uint32_t> row;
    std::size_t lost = 0;
    std::uint32_t tied = 0;
};

// The row has lost as many oligos as it has redundancy, and the two reads
// of one more tie (one clean, one with an error): the clean read, whose
// check holds, is the oligo, though nothing in the row is left to prove it;
// the file's digest does.
TEST_F(FullRow, ATiedOligoFillsARowWithNothingToSpare) {
    const RecoverResult result = RecoverFrom(Reads({oligos[tied], WithError(oligos[tied], 60)}));
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[tied].state, 'r');
}

// Four reads of the oligo: two clean, one with an error, and one whose
// letters 31 to 48 are shifted (a letter lost there and another added
// further on) with an error of its own where the third has its: no letter
// has a strict majority there, and no read is near all the others. The
// shifted read is left out of the vote, and the other three make the oligo.
TEST_F(FullRow, AShiftedReadDoesNotBreakTheVote) {
    const std::string& oligo = oligos[tied];
    std::string shifted = oligo.substr(0, 31) + oligo.substr(32, 18) + "A" + oligo.substr(50);
    ASSERT_EQ(shifted.size(), oligo.size());
    shifted = WithError(WithError(shifted, 60), 60);
    const RecoverResult result = RecoverFrom(Reads({oligo, oligo, WithError(oligo, 60), shifted}));
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[tied].state, 'r');
    EXPECT_EQ(result.report.oligos[tied].reads, 4u);
}

// Of the oligo's five reads one is clean and one has an error in the
// payload, a tie; the other three each have one wrong letter in the seed
// or the address, so none fits where it belongs as read. Each is taken
// where the one changed letter that makes it fit and check puts it, and
// with them the vote is won: no read is turned away.
TEST_F(FullRow, ReadsWithAWrongSeedOrAddressLetterAreRescued) {
    const OligoLayout layout = DataLayout(clean.header.length, clean.header.totalOligos);
    const auto address = static_cast<std::size_t>(layout.length - layout.tailBits() / 2);  // first address letter
    const std::string& oligo = oligos[tied];
    const RecoverResult result = RecoverFrom(Reads({oligo, WithError(oligo, 60), WithError(oligo, 1),
                                                    pooltest::ReverseComplementText(WithError(oligo, address)), WithError(oligo, address + 2)}));
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[tied].state, 'r');
    EXPECT_EQ(result.report.oligos[tied].reads, 5u);
    EXPECT_EQ(result.report.rejectedCheck, 0u);
}

std::string WithLetterLost(std::string text, std::size_t position) { return text.erase(position, 1); }

std::string WithLetterAdded(std::string text, std::size_t position) {
    return text.insert(position, 1, LetterOf(static_cast<std::uint8_t>((LetterValue(text[position]) + 2) % 4)));
}

// Its letters from `from` to `to` one place on: the letter at `from` lost
// and one added before `to`, the length as it was.
std::string Shifted(const std::string& text, std::size_t from, std::size_t to) {
    return WithLetterAdded(WithLetterLost(text, from), to - 1);
}

// None of the oligo's reads is free of errors, and none reads as the body
// length with only a wrong letter or two the others outvote: reads a letter
// or two short or long, or with a letter lost and another added. The row
// needs the oligo, so the file comes back only if its reads are read.
TEST_F(FullRow, ReadsOfEveryLengthAndShiftMakeTheOligo) {
    const std::string& oligo = oligos[tied];
    const struct {
        const char* kind;
        std::vector<std::string> reads;
    } cases[] = {
        {"one letter short, one long", {WithLetterLost(oligo, 40), WithLetterAdded(oligo, 90)}},
        {"two short, lost at different places", {WithLetterLost(oligo, 30), WithLetterLost(oligo, 110)}},
        {"one wrong letter, one short", {WithError(oligo, 60), pooltest::ReverseComplementText(WithLetterLost(oligo, 100))}},
        {"one long, one wrong letter and one short", {WithLetterAdded(oligo, 20), WithError(oligo, 70), WithLetterLost(oligo, 120)}},
        {"clean, and shifted over sixty letters", {oligo, pooltest::ReverseComplementText(Shifted(oligo, 31, 95))}},
        {"two shifted at different places", {Shifted(oligo, 10, 50), Shifted(oligo, 70, 120)}},
        {"two letters short, two long, one wrong letter",
         {WithLetterLost(WithLetterLost(oligo, 80), 30), pooltest::ReverseComplementText(WithLetterAdded(WithLetterAdded(oligo, 120), 50)), WithError(oligo, 100)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const RecoverResult result = RecoverFrom(Reads(c.reads));
        ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes);
        EXPECT_EQ(result.report.oligos[tied].state, 'r');
        EXPECT_EQ(result.report.oligos[tied].reads, c.reads.size());
    }
}

// The row loses all but three of the oligos its redundancy rebuilds, and
// four more are read once each with two errors: their checks fail, and as
// erasures they would be one too many. Their letters as read spoil a byte
// or two of their payloads, each in bytes of its own, and the row decodes
// them as values; where all four spoil the same bytes, no lane has the
// positions to spare, and recovery refuses.
TEST_F(FullRow, OligosReadOnceWithTwoErrorsFillARowTheirErasuresWouldOverflow) {
    ASSERT_GE(lost, 4u);
    const std::size_t erased = lost - 3;
    ASSERT_GT(row.size(), erased + 4);
    // Payload byte b is letters 4 + 4b to 7 + 4b.
    const struct {
        const char* kind;
        std::function<std::string(const std::string& oligo, std::size_t which)> misread;
        bool recovered;
    } cases[] = {
        {"two letters changed, bytes of its own",
         [](const std::string& o, std::size_t j) { return WithError(WithError(o, 4 + 8 * j), 9 + 8 * j); }, true},
        {"a letter lost and one added, bytes of its own",
         [](const std::string& o, std::size_t j) { return Shifted(o, 5 + 8 * j, 11 + 8 * j); }, true},
        {"two letters changed, the same bytes in all four",
         [](const std::string& o, std::size_t) { return WithError(WithError(o, 4), 9); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < oligos.size(); ++i) {
            const auto at = std::find(row.begin(), row.end(), i);
            const auto place = static_cast<std::size_t>(at - row.begin());
            if (at != row.end() && place < erased) continue;
            if (at != row.end() && place < erased + 4) {
                reads.push_back(c.misread(oligos[i], place - erased));
                continue;
            }
            reads.insert(reads.end(), 3, oligos[i]);
        }
        const RecoverResult result = RecoverFrom(reads);
        if (!c.recovered) {
            EXPECT_EQ(result.outcome, RecoverOutcome::NotEnough) << result.message;
            EXPECT_TRUE(result.file.Bytes().empty());
            EXPECT_EQ(result.missing.size(), erased + 4);
            continue;
        }
        ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes);
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(result.report.oligos[row[erased + j]].state, 'b') << j;
        EXPECT_EQ(result.report.oligosRebuilt, erased + 4);
    }
}

// One payload letter of an oligo changed, and its check written anew to
// match: a wrong read that checks.
std::string WrongButChecking(const Scrambler& scrambler, const std::string& oligo) {
    std::string wrong = WithError(oligo, 70);
    const OligoLayout& layout = scrambler.Layout();
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(layout.bodyBytes()));
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(layout.payloadBytes));
    Letters letters;
    for (char c : wrong) letters.push_back(static_cast<std::uint8_t>(LetterValue(c)));
    PackLetters(letters.data(), layout.length, packed.data());
    const DecodedOligo d = DecodeOligo(scrambler, packed.data(), payload.data());
    std::uint64_t tail = ((std::uint64_t{d.address} << layout.checkBits) | scrambler.Check(d.address, payload.data())) ^
                         scrambler.TailMask(d.seed);
    for (int letter = layout.length - 1; letter >= layout.length - layout.tailBits() / 2; --letter, tail >>= 2) {
        wrong[static_cast<std::size_t>(letter)] = LetterOf(static_cast<std::uint8_t>(tail & 3));
    }
    return wrong;
}

// The one read of the oligo has an error, and its check holds all the same
// (written anew to match): the row it fills gives a file whose digest
// fails, and recovery refuses naming the row's oligos as missing, as it
// would have without the guess.
TEST_F(FullRow, AWrongGuessTurnsBackIntoMissingOligos) {
    const Scrambler scrambler(clean.header.poolId, DataLayout(clean.header.length, clean.header.totalOligos));
    const std::string wrong = WrongButChecking(scrambler, oligos[tied]);
    ASSERT_TRUE(DecodeText(scrambler, wrong, false).checkHolds);
    ASSERT_EQ(DecodeText(scrambler, wrong, false).address, tied);
    const RecoverResult result = RecoverFrom(Reads({wrong}));
    ASSERT_EQ(result.outcome, RecoverOutcome::NotEnough) << result.message;
    EXPECT_TRUE(result.file.Bytes().empty());
    EXPECT_EQ(result.missing.size(), lost + 1);
    EXPECT_EQ(result.report.oligos[tied].state, 'm');
    EXPECT_EQ(result.report.oligosMissing, lost + 1);
    EXPECT_EQ(result.report.oligosRead + result.report.oligosRebuilt + result.report.oligosMissing, result.report.oligos.size());
}

// An oligo read once (a guess: nothing else backs its one read) in a row
// with a position to spare, which rebuilds it: read when the row gives the
// bytes its read did, rebuilt when it gives others.
TEST_F(FullRow, AnOligoReadOnceIsReadWhenItsRowRebuildsItAlike) {
    const Scrambler scrambler(clean.header.poolId, DataLayout(clean.header.length, clean.header.totalOligos));
    const struct {
        const char* kind;
        std::string read;
        char state;
    } cases[] = {
        {"its read is right", oligos[tied], 'r'},
        {"its read is wrong and checks", WrongButChecking(scrambler, oligos[tied]), 'b'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(DecodeText(scrambler, c.read, false).checkHolds);
        std::vector<std::string> reads = Reads({c.read});
        reads.insert(reads.end(), 3, oligos[row[0]]);  // one lost oligo fewer: a position to spare
        const RecoverResult result = RecoverFrom(reads);
        ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
        EXPECT_EQ(result.file.Bytes(), bytes);
        EXPECT_EQ(result.report.oligos[tied].state, c.state);
        EXPECT_EQ(result.report.oligosRebuilt, lost - 1 + (c.state == 'b'));
        EXPECT_EQ(result.report.oligosRead + result.report.oligosRebuilt, result.report.oligos.size());
    }
}

}  // namespace
}  // namespace quenlix::pool

namespace quenlix::pool {
namespace {

// A header oligo whose reads all have an error in the payload: read with
// the pool's key, their seed and address name a data address, all alike.
// That address's own oligo, read twice with an error each, in a row that
// has lost as many oligos as it has redundancy: the header's reads must not
// take the address from it.
TEST(HeaderReadsWithErrors, DoNotOutvoteADataOligoAtTheAddressTheyName) {
    const std::vector<std::uint8_t> bytes = RandomBytes(3000, 93);
    const std::vector<std::string> oligos = SequencesOf(MakePool(bytes).text);
    const RecoverResult clean = RecoverFrom(oligos);
    ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered);
    const PoolHeader& header = clean.header;
    const std::uint64_t total = header.totalOligos;
    const Scrambler scrambler(header.poolId, DataLayout(header.length, total));
    const PoolGeometry geometry(header.fileBytes, HeaderLayout(header.length).payloadBytes, header.redundancyPercent);
    const Stripe& stripe = geometry.StripeAt(0);
    ASSERT_EQ(geometry.StripeCount(), 1u);
    ASSERT_EQ(stripe.columnParity, 0u);
    // The header oligo (they follow the data and redundancy oligos) and the
    // address it names.
    std::size_t headerOligo = 0;
    std::uint32_t named = 0;
    bool backwards = false;
    for (std::size_t i = total; i < oligos.size() && headerOligo == 0; ++i) {
        for (bool b : {false, true}) {
            const Decoded d = DecodeText(scrambler, WithError(oligos[i], 60), b);
            if (d.address < total && headerOligo == 0) {
                headerOligo = i;
                named = d.address;
                backwards = b;
            }
        }
    }
    ASSERT_NE(headerOligo, 0u) << "no header oligo of this pool names a data address";
    // The row of the named address loses as many other oligos as it has
    // redundancy.
    std::vector<std::uint32_t> lost;
    for (std::uint32_t row = 0; row < stripe.rows && lost.empty(); ++row) {
        std::vector<std::uint32_t> line;
        for (std::uint32_t position = 0; position < stripe.rowLength(); ++position) {
            const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
            if (address != kVirtual) line.push_back(address);
        }
        if (std::find(line.begin(), line.end(), named) == line.end()) continue;
        for (const std::uint32_t address : line) {
            if (address != named && lost.size() < stripe.rowParity) lost.push_back(address);
        }
    }
    ASSERT_EQ(lost.size(), stripe.rowParity);
    std::vector<std::string> reads;
    for (std::size_t i = 0; i < oligos.size(); ++i) {
        if (std::find(lost.begin(), lost.end(), i) != lost.end()) continue;
        if (i == named) {
            reads.push_back(WithError(oligos[i], 40));
            reads.push_back(pooltest::ReverseComplementText(WithError(oligos[i], 100)));
        } else if (i == headerOligo) {
            for (std::size_t n = 0; n < 6; ++n) {
                const std::string erring = WithError(oligos[i], 20 + 17 * n);
                reads.push_back(backwards ? pooltest::ReverseComplementText(erring) : erring);
            }
        } else {
            reads.insert(reads.end(), 3, oligos[i]);
        }
    }
    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.report.oligos[named].state, 'r');
    EXPECT_EQ(result.report.oligos[named].reads, 2u);
}

}  // namespace
}  // namespace quenlix::pool
