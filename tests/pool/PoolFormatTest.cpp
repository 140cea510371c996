// The fields of an oligo, the screen every oligo meets, the layout of the
// codewords and the header.

#include <gtest/gtest.h>

#include <zlib.h>

#include <set>
#include <sstream>
#include <tuple>

#include "PoolTestSupport.h"
#include "pool/Digest.h"
#include "pool/ErasureCode.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pooltest {
namespace {

using namespace quenlix::pool;

// Tests the parts a pool is built from, from the bits of one oligo up to the address count of a
// whole pool. A layout divides two bits per letter among seed, payload, address and check; a
// scrambler is made from a pool key and that layout, a screen test from limits, primers and
// length, and the encoders use both to find a seed whose letters pass. Decoding needs the
// scrambler of the same key and layout. Several expected values are worked out a second way, with
// a plain letter count, zlib's crc32, printf or a walk over the addresses. The tests share no
// state and can run in any order.
TEST(OligoLayout, FieldsFillTheBodyAtEveryLength) {
    for (int length : {60, 61, 100, 150, 151, 152, 199, 200}) {
        for (std::uint64_t oligos : {std::uint64_t{1}, std::uint64_t{300}, std::uint64_t{70000}, std::uint64_t{1} << 22}) {
            const OligoLayout layout = DataLayout(length, oligos);
            SCOPED_TRACE("length " + std::to_string(length) + ", oligos " + std::to_string(oligos));
            // No bit is left over. At 150 letters there are 300 bits: 8 of seed and 264 for 33
            // payload bytes leave 28 for address and check together, so a wider address is paid
            // for by a narrower check.
            EXPECT_EQ(8 + 8 * layout.payloadBytes + layout.addressBits + layout.checkBits, 2 * length);
            EXPECT_GE(layout.checkBits, 6);
            // Addresses run from 0 to oligos - 1, so n bits are enough once 2^n reaches the count:
            // 300 oligos need 9 bits, because 8 bits number just 256.
            EXPECT_GE(std::uint64_t{1} << layout.addressBits, oligos);
        }
    }
    EXPECT_EQ(DataLayout(150, 1000).payloadBytes, 33);
    // HeaderLayout takes the length alone. The number of oligos is itself a field of the header,
    // so a reader cannot need it before the header is read.
    EXPECT_EQ(HeaderLayout(150).addressBits, 22);
}

// Past 2^22 oligos (a file of about 1 GB at 150 letters) the data oligos
// give a payload byte to the tail: wider addresses, a check still of 6
// bits or more, and oligos at the top addresses decode to themselves,
// from either encoder.
TEST(OligoLayout, PoolsPastTwentyTwoBitsGiveAPayloadByteToTheAddress) {
    for (int length : {60, 100, 150, 200}) {
        // The first count is the smallest that 22 bits cannot number. The last needs 30 bits: at
        // 150 letters, 32 payload bytes leave a tail of 36 bits, exactly 30 of address and 6 of
        // check.
        for (std::uint64_t oligos : {(std::uint64_t{1} << 22) + 1, std::uint64_t{36795738}, std::uint64_t{1} << 30}) {
            SCOPED_TRACE("length " + std::to_string(length) + ", oligos " + std::to_string(oligos));
            const OligoLayout layout = DataLayout(length, oligos);
            EXPECT_EQ(layout.payloadBytes, PayloadBytesFor(length) - 1);
            EXPECT_EQ(8 + 8 * layout.payloadBytes + layout.addressBits + layout.checkBits, 2 * length);
            EXPECT_GE(layout.checkBits, 6);
            EXPECT_GE(std::uint64_t{1} << layout.addressBits, oligos);
            const Scrambler scrambler(0x0F1E2D3C4B5A6978ULL, layout);
            const ScreenTest screen(Screen{}, Primers{}, length);
            const OligoEncoder encoder(scrambler, screen);
            // The highest address has the top address bit set, so a field one bit too narrow would
            // bring back another number. The counts stop at 2^30, so the cast to 32 bits loses
            // nothing.
            const auto address = static_cast<std::uint32_t>(oligos - 1);
            const std::vector<std::uint8_t> payload = RandomBytes(static_cast<std::size_t>(layout.payloadBytes), 4);
            std::vector<std::uint8_t> body(static_cast<std::size_t>(layout.bodyBytes())), other(body.size());
            ASSERT_TRUE(encoder.Encode(address, payload.data(), body.data()));
            ASSERT_TRUE(EncodeOligo(scrambler, screen, address, payload.data(), other.data()));
            EXPECT_EQ(body, other);
            std::vector<std::uint8_t> decoded(payload.size());
            // The decoder is told neither seed nor address; both come out of the body. It writes
            // the payload into the caller's buffer, which therefore needs room for
            // layout.payloadBytes.
            const DecodedOligo d = DecodeOligo(scrambler, body.data(), decoded.data());
            EXPECT_TRUE(d.checkHolds);
            EXPECT_EQ(d.address, address);
            EXPECT_EQ(decoded, payload);
        }
    }
}

// The screen, worked out here letter by letter on the whole oligo.
struct Figures {
    double gcPercent;
    int longestRun;
};

// Counts G and C and the longest stretch of one letter in a single pass: "GGGAC" gives 80.0 and 3.
// The oligo must not be empty, since the share divides by its size.
Figures FiguresOf(const std::string& oligo) {
    int gc = 0, run = 0, longest = 0;
    for (std::size_t i = 0; i < oligo.size(); ++i) {
        gc += oligo[i] == 'G' || oligo[i] == 'C';
        // The test of i comes first so that the first letter is not compared with one before the
        // string. The comparison decides between run + 1 and a fresh run of 1.
        run = i > 0 && oligo[i] == oligo[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return {100.0 * gc / static_cast<double>(oligo.size()), longest};
}

struct ContentCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
};

// Appends whole patterns until the size is reached, then cuts the excess: three bytes into 40000
// go in 13334 times, 40002 bytes, and two are dropped. The pattern needs at least one byte, or the
// loop would not end.
std::vector<std::uint8_t> Repeated(std::initializer_list<std::uint8_t> pattern, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    bytes.resize(size);
    return bytes;
}

// Contents that would break a screen if their bits became letters directly. 0x00, 0xFF and 0x55
// hold one two-bit value four times over, so they would be a single endless run; 0x1B holds the
// values 0, 1, 2, 3 and 0xE4 the same four backwards.
std::vector<ContentCase> AdversarialContents() {
    const std::size_t size = 40000;
    return {{"zeros", std::vector<std::uint8_t>(size, 0x00)},
            {"ones", std::vector<std::uint8_t>(size, 0xFF)},
            {"aaaa", std::vector<std::uint8_t>(size, 0x55)},
            {"repeat", Repeated({0x1B, 0x1B, 0xE4}, size)},
            {"text", Repeated({'a', 'b', 'c', ' '}, size)},
            {"random", RandomBytes(size, 3)}};
}

// Both primers are given as they are ordered. The oligo starts with the forward one and ends with
// the reverse complement of the reverse one.
struct ScreenCase {
    const char* label;
    Screen screen;
    std::string forward, reverse;
};

TEST(Screen, EveryOligoPassesWhateverTheFileHolds) {
    // In the last case the forward primer ends in GGG and the complement of the reverse one begins
    // with GGG. With runs of at most three, the body may then neither start nor end with G, which
    // a screen of the body alone would miss.
    const ScreenCase screens[] = {
        {"default", {40, 60, 3}, "", ""},
        {"narrow", {45, 55, 3}, "", ""},
        {"runsOfFour", {40, 60, 4}, "", ""},
        {"primers", {40, 60, 3}, "ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT"},
        {"primersEndingInRuns", {40, 60, 3}, "ACGTAGCTGGG", "TCAGTCAGCCC"},
    };
    for (const ScreenCase& s : screens) {
        for (const ContentCase& content : AdversarialContents()) {
            SCOPED_TRACE(std::string(s.label) + " / " + content.label);
            PoolOptions options;
            options.screen = s.screen;
            options.forwardPrimer = s.forward;
            options.reversePrimer = s.reverse;
            const MadePool made = MakePool(content.bytes, options);
            const std::vector<std::string> oligos = SequencesOf(made.text);
            ASSERT_EQ(oligos.size(), made.summary.oligos());
            for (const std::string& oligo : oligos) {
                // The pool's length counts the body without primers: 150 letters with primers of
                // 20 and 21 make an oligo of 191. This stops the test before the shares are taken
                // of a wrong length.
                ASSERT_EQ(oligo.size(), 150 + s.forward.size() + s.reverse.size());
                const Figures figures = FiguresOf(oligo);
                // Both limits are inclusive and apply to the whole oligo, primers too. Without
                // primers, 40 to 60 % of 150 letters means 60 to 90 letters of G or C.
                ASSERT_GE(figures.gcPercent, s.screen.gcLowPercent) << oligo;
                ASSERT_LE(figures.gcPercent, s.screen.gcHighPercent) << oligo;
                ASSERT_LE(figures.longestRun, s.screen.maxRun) << oligo;
            }
        }
    }
}

// 20000 zero bytes fill 606 payloads of 33 zeros and part of one more, so equal payloads must be
// told apart by their addresses. Two equal oligos would merge in the set and make it smaller than
// the list.
TEST(Screen, RepeatedContentGivesDistinctOligos) {
    const MadePool made = MakePool(std::vector<std::uint8_t>(20000, 0));
    const std::vector<std::string> oligos = SequencesOf(made.text);
    EXPECT_EQ(std::set<std::string>(oligos.begin(), oligos.end()).size(), oligos.size());
}

TEST(OligoCodec, DecodesWhatItEncodesAndNoticesAChangedLetter) {
    const OligoLayout layout = DataLayout(150, 5000);
    const Scrambler scrambler(0x1234567890ABCDEFULL, layout);
    const ScreenTest screen(Screen{}, Primers{}, 150);
    // 33 is the payload of a 150-letter oligo at this pool size; the decode buffer below has to
    // match it.
    const std::vector<std::uint8_t> payload = RandomBytes(33, 9);
    std::vector<std::uint8_t> body(static_cast<std::size_t>(layout.bodyBytes()));
    ASSERT_TRUE(EncodeOligo(scrambler, screen, 4321, payload.data(), body.data()));
    std::vector<std::uint8_t> decoded(33);
    const DecodedOligo d = DecodeOligo(scrambler, body.data(), decoded.data());
    EXPECT_TRUE(d.checkHolds);
    EXPECT_EQ(d.address, 4321u);
    EXPECT_EQ(decoded, payload);
    // One letter changed in each field: seed, payload, address, check.
    Letters letters(150);
    UnpackLetters(body.data(), 150, letters.data());
    // The positions lie at the edges of the fields. The 8 bits of seed take letters 0 to 3, the 33
    // payload bytes take 4 to 135, and the tail of address and check runs from 136 to 149.
    for (int position : {0, 3, 4, 70, 135, 136, 141, 142, 149}) {
        Letters changed = letters;
        // Adding one modulo four gives a different letter whatever was there: 0 becomes 1, and 3
        // wraps to 0.
        changed[static_cast<std::size_t>(position)] = static_cast<std::uint8_t>((changed[static_cast<std::size_t>(position)] + 1) & 3);
        std::vector<std::uint8_t> packed(body.size());
        PackLetters(changed.data(), 150, packed.data());
        const DecodedOligo wrong = DecodeOligo(scrambler, packed.data(), decoded.data());
        EXPECT_FALSE(wrong.checkHolds && wrong.address == 4321u && decoded == payload) << "letter " << position;
        EXPECT_FALSE(wrong.checkHolds) << "letter " << position;
    }
    // Another pool's key reads the same letters as nothing.
    const Scrambler other(0x1234567890ABCDEEULL, layout);
    // The two keys differ in their lowest bit alone. The check covers the key as well as address
    // and payload, so an untouched body must still fail under the other key.
    EXPECT_FALSE(DecodeOligo(other, body.data(), decoded.data()).checkHolds);
}

// The word-wise encoder against the letter-by-letter one: the same seed
// (so the same body) or the same failure, at every body length (the words
// split the letters, the seed, the payload and the tail differently at
// each), under screens that pass many or few candidates, and with primers
// whose end runs meet the body's.
struct EncoderScreenCase {
    const char* label;
    Screen screen;
    std::string forward, reverse;
    int oligos;  // per length
};

TEST(OligoEncoder, ChoosesWhatTheLetterByLetterEncoderChooses) {
    // The limits 0 to 100 in "runsOfTwo" leave G+C free, so runs alone decide there. Its forward
    // primer TT already uses up a run of two, so a body starting with T cannot pass.
    const EncoderScreenCase cases[] = {
        {"default", {40, 60, 3}, "", "", 24},
        {"narrow", {45, 55, 3}, "", "", 24},
        {"runsOfFive", {30, 70, 5}, "", "", 12},
        {"primers", {40, 60, 3}, "ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT", 12},
        {"primersEndingInRuns", {40, 60, 3}, "ACGTAGCTGGG", "TCAGTCAGCCC", 24},
        {"primersOfOneLetter", {40, 60, 4}, "G", "C", 12},
        {"primerRunsTooLong", {40, 60, 3}, "ACGTTTTT", "AAAAC", 12},
        {"runsOfTwo", {0, 100, 2}, "TT", "", 4},  // often no seed passes
        {"longestWordRun", {40, 60, 31}, "AAAA", "", 6},
        {"runsBeyondAWord", {40, 60, 32}, "", "", 4},
    };
    const std::vector<std::uint8_t> payloads[] = {std::vector<std::uint8_t>(64, 0x00), std::vector<std::uint8_t>(64, 0xFF),
                                                  std::vector<std::uint8_t>(64, 0x55), RandomBytes(64, 11)};
    int compared = 0;
    for (const EncoderScreenCase& c : cases) {
        const Primers primers = MakePrimers(c.forward, c.reverse);
        for (int length = kMinLength; length <= kMaxLength; ++length) {
            const ScreenTest screen(c.screen, primers, length);
            for (const OligoLayout& layout : {DataLayout(length, 300), DataLayout(length, 70000), HeaderLayout(length)}) {
                const Scrambler scrambler(0x0123456789ABCDEFULL + static_cast<std::uint64_t>(length), layout);
                // One seed at a time, and four at once where the processor can.
                const OligoEncoder oneSeed(scrambler, screen, false), fourSeeds(scrambler, screen, true);
                const auto bodyBytes = static_cast<std::size_t>(layout.bodyBytes());
                for (int i = 0; i < c.oligos; ++i) {
                    // The odd multiplier spreads the addresses and the mask keeps them inside the
                    // field: for i = 3 at length 60 the sum is 23817, which a field of 9 bits cuts
                    // to 265.
                    const auto address = static_cast<std::uint32_t>((i * 7919u + static_cast<unsigned>(length)) &
                                                                    ((1u << layout.addressBits) - 1));
                    std::vector<std::uint8_t> payload = payloads[static_cast<std::size_t>(i) % std::size(payloads)];
                    // Changes one byte inside the part the layout uses, so payloads of the same
                    // pattern differ from one i to the next. For i = 5 the 0xFF pattern gets one
                    // byte of 0xFA; i = 0 leaves its pattern as it is.
                    payload[static_cast<std::size_t>(i) % static_cast<std::size_t>(layout.payloadBytes)] ^= static_cast<std::uint8_t>(i);
                    // The two encoders get buffers with different fillings, 0xEE here and 0xDD
                    // below. A byte that both left unwritten would then show as a difference
                    // instead of passing as equal.
                    std::vector<std::uint8_t> plain(bodyBytes, 0xEE);
                    const bool plainFound = EncodeOligo(scrambler, screen, address, payload.data(), plain.data());
                    for (const OligoEncoder* encoder : {&oneSeed, &fourSeeds}) {
                        std::vector<std::uint8_t> fast(bodyBytes, 0xDD);
                        const bool fastFound = encoder->Encode(address, payload.data(), fast.data());
                        SCOPED_TRACE(std::string(c.label) + ", length " + std::to_string(length) + ", address " +
                                     std::to_string(address) + (encoder->ScreensFourSeeds() ? ", four seeds" : ", one seed"));
                        ASSERT_EQ(fastFound, plainFound);
                        // When no seed passes, the encoders need to agree on the failure alone;
                        // what is left in the buffers is not compared.
                        if (plainFound) {
                            ASSERT_EQ(fast, plain);
                        }
                    }
                    ++compared;
                }
            }
        }
    }
    // Guards against loops that hardly ran. The cases add up to 134 oligos, or 402 for each length
    // over the three layouts, so 25 lengths are needed to pass 10000.
    EXPECT_GT(compared, 10000);
}

// Pins the check to a definition that other code can reproduce: the CRC-32 of 8 key bytes, 4
// address bytes and the plain, unscrambled payload, cut to its lowest checkBits bits. A change to
// any of these would make existing pools unreadable.
TEST(OligoCodec, CheckIsZlibsCrcOverKeyAddressAndPlainPayload) {
    for (int length : {60, 150, 200}) {
        const OligoLayout layout = DataLayout(length, 5000);
        const std::uint64_t key = 0xF00DFACE12345678ULL;
        const Scrambler scrambler(key, layout);
        for (std::uint32_t address : {0u, 1u, 4999u, 0x3FFFFFu}) {
            const std::vector<std::uint8_t> payload = RandomBytes(static_cast<std::size_t>(layout.payloadBytes), address);
            std::vector<std::uint8_t> bytes;
            // Key and address go in lowest byte first, whatever the machine's byte order. The
            // address takes four bytes however narrow its field is: 4999 is 0x1387 and gives 87 13
            // 00 00.
            for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(key >> (8 * i)));
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            const auto crc = static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
            EXPECT_EQ(scrambler.Check(address, payload.data()), crc & ((1u << layout.checkBits) - 1))
                << "length " << length << ", address " << address;
        }
    }
}

// An order sheet's figures are the oligo's length and its G+C share as
// printf's "%.1f" writes it, ties between two tenths (41.25 at 80 letters)
// included.
TEST(OrderSheet, FiguresAreTheLengthAndTheShareAsPrintfRoundsIt) {
    struct SheetCase {
        int length;
        const char* forward;
        const char* reverse;
    };
    // At 80 letters each odd G+C count is a tie, and 76 letters with two primers of 2 make 80
    // again. At 200 letters a share is a whole number of halves, so there are no ties to round.
    const SheetCase cases[] = {{80, "", ""}, {160, "", ""}, {150, "ACGT", "TTGCA"}, {76, "AC", "GT"}, {200, "", ""}};
    int ties = 0;
    for (const SheetCase& c : cases) {
        PoolOptions options;
        options.length = c.length;
        options.format = PoolTextFormat::Tsv;
        options.screen = {30, 70, 4};
        options.forwardPrimer = c.forward;
        options.reversePrimer = c.reverse;
        const MadePool made = MakePool(RandomBytes(20000, static_cast<std::uint32_t>(c.length)), options);
        std::istringstream lines(made.text);
        std::string line;
        // The first line holds the column names and must be taken off before rows are counted.
        std::getline(lines, line);
        ASSERT_EQ(line, "name\tsequence\tlength\tgc_percent");
        std::uint64_t rows = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string name, sequence, length, share;
            std::getline(fields, name, '\t');
            std::getline(fields, sequence, '\t');
            std::getline(fields, length, '\t');
            std::getline(fields, share, '\t');
            const auto gc = std::count_if(sequence.begin(), sequence.end(), [](char l) { return l == 'G' || l == 'C'; });
            char expected[16];
            // The expected text comes from printf itself, so the sheet has to follow its treatment
            // of exact halves too. The longest possible text, "100.0", fits the buffer easily.
            std::snprintf(expected, sizeof expected, "%.1f", 100.0 * static_cast<double>(gc) / static_cast<double>(sequence.size()));
            ASSERT_EQ(length, std::to_string(sequence.size())) << line;
            ASSERT_EQ(share, expected) << line;
            // A tie is a share that is a whole number of twentieths of a percent but not of
            // tenths. 33 of 80 gives 2000 * 33 / 80 = 825, a whole number, while 1000 * 33 / 80 =
            // 412.5 is not, so 41.25 counts.
            ties += 2000 * gc % static_cast<std::ptrdiff_t>(sequence.size()) == 0 && 1000 * gc % static_cast<std::ptrdiff_t>(sequence.size()) != 0;
            ++rows;
        }
        EXPECT_EQ(rows, made.summary.oligos());
    }
    EXPECT_GT(ties, 100);  // the ties were there to be rounded
}

struct GeometryCase {
    std::uint64_t fileBytes;
    int redundancy;
};

// Walks each stripe as a grid of rows and positions, parity rows included, and counts how often an
// address turns up. An address met twice would put two fragments on one oligo; one not met would
// be an oligo outside the codewords.
TEST(Geometry, EveryOligoHasOneAddressAndTheRedundancyKeepsToItsShare) {
    const GeometryCase cases[] = {{0, 10}, {1, 10}, {33, 10}, {34, 10}, {5000, 10}, {31 * 1024, 10}, {100000, 10},
                                  {1 << 20, 10}, {3u << 20, 10}, {1 << 20, 0}, {1 << 20, 25}, {200000, 100}};
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileBytes) + " bytes, " + std::to_string(c.redundancy) + " %");
        const PoolGeometry geometry(c.fileBytes, 33, c.redundancy);
        // Division rounded up: 33 bytes fill one oligo, 34 bytes need two, and an empty file has
        // no data oligos.
        EXPECT_EQ(geometry.DataOligos(), (c.fileBytes + 32) / 33);
        std::vector<int> seen(geometry.TotalOligos(), 0);
        std::uint64_t data = 0;
        for (std::size_t s = 0; s < geometry.StripeCount(); ++s) {
            const Stripe& stripe = geometry.StripeAt(s);
            EXPECT_LE(stripe.rowLength(), 255u);
            EXPECT_LE(stripe.allRows(), 255u);
            data += stripe.dataCount;
            for (std::uint32_t row = 0; row < stripe.allRows(); ++row) {
                for (std::uint32_t position = 0; position < stripe.rowLength(); ++position) {
                    const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
                    // Positions without an oligo behind them give kVirtual, which is no address
                    // and must be skipped before it is used as an index.
                    if (address == kVirtual) continue;
                    ASSERT_LT(address, geometry.TotalOligos());
                    ++seen[address];
                }
            }
        }
        EXPECT_EQ(data, geometry.DataOligos());
        // All counters must be exactly 1, so this catches missing and repeated addresses alike.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(seen.size()));
        const std::uint64_t extra = geometry.TotalOligos() - geometry.DataOligos();
        if (c.redundancy == 0) {
            EXPECT_EQ(extra, 0u);
        } else if (geometry.DataOligos() > 0) {
            EXPECT_GE(extra, 1u);
            // Whole rows round the share up by at most a row's redundancy.
            EXPECT_LE(100 * extra, static_cast<std::uint64_t>(c.redundancy) * geometry.DataOligos() + 100 * 64 + 100);
        }
    }
}

// Each stripe has the shape of its own data count, and the count of all
// oligos without the stripes laid out is the laid-out count, on sizes of
// one stripe, of stripes of two sizes, and past 2^22 oligos.
TEST(Geometry, TheCountWithoutStripesIsTheLaidOutCount) {
    const std::uint64_t sizes[] = {0, 1, 33, 270000, 270001, 545000, 1 << 20, 64u << 20, 1u << 30, 3000000007u};
    for (const int payload : {11, 32, 33, 42}) {
        for (const int redundancy : {0, 1, 10, 30, 200}) {
            for (const std::uint64_t size : sizes) {
                SCOPED_TRACE(std::to_string(size) + " bytes, P " + std::to_string(payload) + ", " + std::to_string(redundancy) + " %");
                const PoolGeometry geometry(size, payload, redundancy);
                EXPECT_EQ(PoolGeometry::TotalOligosOf(size, payload, redundancy), geometry.TotalOligos());
                std::uint64_t total = 0;
                for (std::size_t s = 0; s < geometry.StripeCount(); ++s) {
                    const Stripe& stripe = geometry.StripeAt(s);
                    // The shape must follow from the stripe's own data count and the redundancy,
                    // without its place in the pool or the size of the file.
                    const Stripe alone = PoolGeometry::ShapeFor(stripe.dataCount, redundancy);
                    ASSERT_EQ(std::tie(stripe.rows, stripe.rowData, stripe.rowParity, stripe.columnParity, stripe.oligoCount),
                              std::tie(alone.rows, alone.rowData, alone.rowParity, alone.columnParity, alone.oligoCount));
                    total += stripe.oligoCount;
                }
                EXPECT_EQ(total, geometry.TotalOligos());
            }
        }
    }
}

TEST(Geometry, LargeFilesMeetTheDensityGoal) {
    // Every letter of every oligo counts: data, redundancy and header.
    const PoolGeometry geometry(50u << 20, 33, 10);
    // A 150-letter oligo carries 264 bits of file, 1.76 per letter, and 10 % redundancy brings
    // that to 1.6. The goal of 1.57 leaves about 2 % for rounding and for the 9 header oligos
    // added here.
    const double bits = BitsPerLetter(50u << 20, geometry.TotalOligos() + 9, 150);
    EXPECT_GE(bits, 1.57);
}

// Any 20 of the 24 fragments must be enough to restore the 20 data fragments. The losses cover
// data alone, parity alone and both together; when parity alone is lost, the data must come
// through unchanged.
TEST(ErasureCode, RebuildsAnyLostFragmentsUpToItsRedundancy) {
    ErasureCode code;
    const int k = 20, r = 4, length = 33;
    std::vector<std::vector<std::uint8_t>> fragments(k + r, std::vector<std::uint8_t>(length));
    for (int i = 0; i < k; ++i) fragments[static_cast<std::size_t>(i)] = RandomBytes(length, static_cast<std::uint32_t>(i));
    std::vector<std::uint8_t*> pointers;
    for (auto& f : fragments) pointers.push_back(f.data());
    code.Encode(k, r, length, pointers.data(), pointers.data() + k);
    const auto original = fragments;
    const std::vector<std::vector<int>> losses = {{0}, {19}, {0, 1, 2, 3}, {5, 20, 21, 22}, {3, 7, 11, 23}, {20, 21, 22, 23}};
    for (const std::vector<int>& lost : losses) {
        std::vector<bool> present(k + r, true);
        for (int i : lost) {
            present[static_cast<std::size_t>(i)] = false;
            // Overwrites the lost fragment, so a Recover that left it alone could not pass on the
            // old bytes.
            std::fill(fragments[static_cast<std::size_t>(i)].begin(), fragments[static_cast<std::size_t>(i)].end(), 0xEE);
        }
        ASSERT_TRUE(code.Recover(k, r, length, pointers.data(), present));
        for (int i = 0; i < k; ++i) EXPECT_EQ(fragments[static_cast<std::size_t>(i)], original[static_cast<std::size_t>(i)]);
        // The assignment may move the fragments' storage, so the pointers are collected again
        // before the next loss.
        fragments = original;
        pointers.clear();
        for (auto& f : fragments) pointers.push_back(f.data());
    }
    std::vector<bool> tooMany(k + r, true);
    // Five lost fragments leave 19, one fewer than the 20 needed, and Recover has to report that
    // by returning false.
    for (int i : {0, 1, 2, 3, 4}) tooMany[static_cast<std::size_t>(i)] = false;
    EXPECT_FALSE(code.Recover(k, r, length, pointers.data(), tooMany));
}

TEST(Header, RecordsItsFieldsAndRefusesAnotherVersion) {
    PoolHeader header;
    header.version = 1;
    header.length = 152;
    header.redundancyPercent = 7;
    header.screen = {45, 55, 4};
    header.addressBits = 17;
    header.poolId = 0xFEDCBA9876543210ULL;
    // More than 32 bits can hold, so a size cut to 32 bits anywhere on the way would come back
    // different.
    header.fileBytes = 123456789012ULL;
    header.totalOligos = 99999;
    header.digest = Sha256Of("abc", 3);
    header.forwardPrimerLength = 20;
    header.reversePrimerLength = 21;
    header.name = "holiday photo.jpg";
    std::vector<std::uint8_t> bytes = SerializeHeader(header);
    // The length of the header can be read from its own bytes, which lets a reader find where it
    // ends.
    EXPECT_EQ(HeaderBytesLength(bytes.data()), bytes.size());
    const PoolHeader back = ParseHeader(bytes);
    EXPECT_EQ(back.length, 152);
    EXPECT_EQ(back.redundancyPercent, 7);
    EXPECT_EQ(back.screen.gcLowPercent, 45);
    EXPECT_EQ(back.screen.maxRun, 4);
    EXPECT_EQ(back.addressBits, 17);
    EXPECT_EQ(back.poolId, header.poolId);
    EXPECT_EQ(back.fileBytes, header.fileBytes);
    EXPECT_EQ(back.totalOligos, 99999u);
    EXPECT_EQ(back.digest, header.digest);
    EXPECT_EQ(back.forwardPrimerLength, 20);
    EXPECT_EQ(back.name, "holiday photo.jpg");
    // The SHA-256 of "abc", as published.
    EXPECT_EQ(back.digest[0], 0xBA);
    EXPECT_EQ(back.digest[31], 0xAD);
    // Byte 2 holds the version, and a version other than 1 is refused instead of being read as if
    // it were known.
    bytes[2] = 2;
    EXPECT_THROW(ParseHeader(bytes), std::runtime_error);
    // The version is put back first, so that the missing last byte is the one reason left for the
    // refusal.
    bytes[2] = 1;
    bytes.pop_back();
    EXPECT_THROW(ParseHeader(bytes), std::runtime_error);
}

}  // namespace
}  // namespace quenlix::pooltest
