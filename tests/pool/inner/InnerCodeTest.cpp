// The inner code: oligos that meet the pool's screen, and a decoder that
// finds the message again through substitutions, insertions and deletions,
// from one read or a cluster of reads, and says which bytes it is unsure of.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/inner/InnerCode.h"
#include "pool/inner/InnerDecoder.h"

namespace quenlix::pool::inner {
namespace {

using Bytes = std::vector<std::uint8_t>;

InnerShape ShapeOf(int bytes, std::vector<std::uint8_t> pattern = {2, 2, 1}) {
    InnerShape shape;
    shape.messageBytes = bytes;
    shape.pattern = std::move(pattern);
    shape.key = 0x51DE5EED;
    return shape;
}

Bytes RandomMessage(int bytes, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Bytes message(static_cast<std::size_t>(bytes));
    for (auto& b : message) b = static_cast<std::uint8_t>(random());
    return message;
}

Bytes OligoOf(const InnerShape& shape, const Bytes& message) {
    Bytes letters(static_cast<std::size_t>(LettersFor(shape)));
    Encode(shape, message.data(), letters.data());
    return letters;
}

std::vector<ClusterRead> ClusterOf(const std::vector<Bytes>& reads, const std::vector<Bytes>* qualities = nullptr) {
    std::vector<ClusterRead> cluster;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        cluster.push_back({reads[k].data(), reads[k].size(), qualities ? (*qualities)[k].data() : nullptr});
    }
    return cluster;
}

// Bytes the decoder gives as sure but that differ from the message.
int WrongKeptBytes(const Decoded& decoded, const Bytes& message) {
    int wrong = 0;
    for (std::size_t b = 0; b < message.size(); ++b) wrong += !decoded.erased[b] && decoded.message[b] != message[b];
    return wrong;
}

// A read with every letter in error with probability `rate`: a
// substitution, an insertion or a deletion in 40:30:30.
Bytes NoisyRead(const Bytes& oligo, double rate, std::mt19937_64& random) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    Bytes read;
    for (const std::uint8_t letter : oligo) {
        const double u = uniform(random);
        if (u < 0.3 * rate) continue;
        if (u < 0.6 * rate) {
            read.push_back(static_cast<std::uint8_t>(random() & 3));
            read.push_back(letter);
        } else if (u < rate) {
            read.push_back(static_cast<std::uint8_t>((letter + 1 + random() % 3) & 3));
        } else {
            read.push_back(letter);
        }
    }
    return read;
}

// The last two bytes of a message: a check of the others, as a pool's
// oligos carry one.
std::uint16_t CheckOf(const std::uint8_t* bytes, int count) {
    std::uint64_t state = 0x243F6A8885A308D3ULL;
    for (int k = 0; k < count; ++k) state = Mix(state + bytes[k] + 1);
    return static_cast<std::uint16_t>(state >> 48);
}
Bytes CheckedMessage(int bytes, std::uint64_t seed) {
    Bytes message = RandomMessage(bytes, seed);
    const std::uint16_t check = CheckOf(message.data(), bytes - 2);
    message[static_cast<std::size_t>(bytes - 2)] = static_cast<std::uint8_t>(check >> 8);
    message[static_cast<std::size_t>(bytes - 1)] = static_cast<std::uint8_t>(check & 0xFF);
    return message;
}
MessageCheck CheckFor(int bytes) {
    return [bytes](const std::uint8_t* message) {
        const std::uint16_t check = CheckOf(message, bytes - 2);
        return message[bytes - 2] == (check >> 8) && message[bytes - 1] == (check & 0xFF);
    };
}

TEST(InnerCode, CleanReadsGiveTheMessageAtEveryPattern) {
    const std::vector<std::vector<std::uint8_t>> patterns{{2, 2, 1}, {2, 1}, {2}, {1}, {2, 0, 1}};
    for (const auto& pattern : patterns) {
        for (const int bytes : {1, 7, 39}) {
            const InnerShape shape = ShapeOf(bytes, pattern);
            int carried = 0;
            for (const std::uint8_t b : BitSchedule(shape)) carried += b;
            EXPECT_EQ(carried, 8 * bytes);
            const Bytes message = RandomMessage(bytes, static_cast<std::uint64_t>(bytes) * 31 + pattern.size());
            const Bytes oligo = OligoOf(shape, message);
            const Bytes read = oligo;
            const Decoded decoded = Decode(shape, ClusterOf({read}));
            SCOPED_TRACE("pattern of " + std::to_string(pattern.size()) + ", " + std::to_string(bytes) + " bytes");
            EXPECT_EQ(decoded.message, message);
            EXPECT_EQ(decoded.Erasures(), 0);
            EXPECT_TRUE(decoded.fits);
            EXPECT_EQ(decoded.cost, 0);
        }
    }
    // 39 bytes at 5 bits in 3 letters: 62 threes and a letter of the last
    // two bits, then 12 tail letters.
    EXPECT_EQ(LettersFor(ShapeOf(39)), 199);
}

// The screen worked out here letter by letter on the whole oligo.
bool MeetsScreen(const Bytes& body, const Letters& forward, const Letters& closing, const Screen& screen) {
    Bytes oligo(forward.begin(), forward.end());
    oligo.insert(oligo.end(), body.begin(), body.end());
    oligo.insert(oligo.end(), closing.begin(), closing.end());
    int gc = 0, run = 0, longest = 0;
    for (std::size_t i = 0; i < oligo.size(); ++i) {
        gc += oligo[i] == 0 || oligo[i] == 3;  // G and C
        run = i > 0 && oligo[i] == oligo[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    const double share = 100.0 * gc / static_cast<double>(oligo.size());
    return longest <= screen.maxRun && share >= screen.gcLowPercent && share <= screen.gcHighPercent;
}

TEST(InnerCode, ScreenedOligosMeetThePoolScreenWhateverTheMessage) {
    const InnerShape shape = ShapeOf(39);
    const int length = LettersFor(shape);
    struct Case {
        const char* label;
        Screen screen;
        const char* forward;
        const char* reverse;
    };
    const std::vector<Case> cases{{"defaults", {}, "", ""},
                                  {"primers", {}, "CTACACGACGCTCTTCCGATCT", "AGATCGGAAGAGCACACGTCT"},
                                  {"primers ending in runs", {}, "ACGTGGG", "AAACGT"},
                                  {"narrow", {45, 55, 3}, "ACGTACGTAC", "GTACGTACGT"}};
    std::vector<Bytes> messages{Bytes(39, 0x00), Bytes(39, 0xFF), Bytes(39, 0x55), RandomMessage(39, 5)};
    for (const Case& c : cases) {
        const Primers primers = MakePrimers(c.forward, c.reverse);
        const ScreenTest test(c.screen, primers, length);
        const ScreenPredicate passes = [&](const std::uint8_t* letters, int count) {
            Bytes packed(static_cast<std::size_t>((2 * count + 7) / 8));
            PackLetters(letters, count, packed.data());
            return test.Passes(packed.data());
        };
        for (Bytes message : messages) {
            const Bytes payload(message.begin() + 1, message.end());
            Bytes body(static_cast<std::size_t>(length));
            SCOPED_TRACE(c.label);
            ASSERT_TRUE(EncodeScreened(shape, message.data(), body.data(), passes));
            EXPECT_TRUE(MeetsScreen(body, primers.forward, primers.reverseComplementOfReverse, c.screen));
            EXPECT_EQ(Bytes(message.begin() + 1, message.end()), payload);  // only the seed byte is chosen
            EXPECT_EQ(OligoOf(shape, message), body);
        }
    }
    // A screen no oligo meets is reported, not looped on.
    Bytes message = RandomMessage(39, 6), body(static_cast<std::size_t>(length));
    EXPECT_FALSE(EncodeScreened(shape, message.data(), body.data(), [](const std::uint8_t*, int) { return false; }));
}

// One read with one error, of each kind at each place, as the only read.
TEST(InnerDecode, EverySingleErrorAtEveryPlaceFromOneRead) {
    const InnerShape shape = ShapeOf(12);
    const Bytes message = RandomMessage(12, 11);
    const Bytes oligo = OligoOf(shape, message);
    enum class Kind { kSubstitution, kInsertion, kDeletion };
    for (const Kind kind : {Kind::kSubstitution, Kind::kInsertion, Kind::kDeletion}) {
        for (std::size_t place = 0; place <= oligo.size(); ++place) {
            if (kind != Kind::kInsertion && place == oligo.size()) continue;
            Bytes read = oligo;
            const std::uint8_t other = static_cast<std::uint8_t>((oligo[std::min(place, oligo.size() - 1)] + 1 + place % 3) & 3);
            switch (kind) {
                case Kind::kSubstitution: read[place] = other; break;
                case Kind::kInsertion: read.insert(read.begin() + static_cast<std::ptrdiff_t>(place), other); break;
                case Kind::kDeletion: read.erase(read.begin() + static_cast<std::ptrdiff_t>(place)); break;
            }
            const Decoded decoded = Decode(shape, ClusterOf({read}));
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " at " + std::to_string(place));
            EXPECT_EQ(decoded.message, message);
            EXPECT_EQ(decoded.Erasures(), 0);
            // Letters after the oligo's end are flank to the decoder, read for free.
            EXPECT_EQ(decoded.cost, place == oligo.size() ? 0 : kEditCost);
        }
    }
}

Bytes WithBurst(const Bytes& oligo, std::size_t place, int deleted, const Bytes& inserted, int substituted) {
    Bytes read(oligo.begin(), oligo.begin() + static_cast<std::ptrdiff_t>(place));
    read.insert(read.end(), inserted.begin(), inserted.end());
    std::size_t next = std::min(oligo.size(), place + static_cast<std::size_t>(deleted));
    for (int k = 0; k < substituted && next < oligo.size(); ++k, ++next) read.push_back(static_cast<std::uint8_t>((oligo[next] + 2) & 3));
    read.insert(read.end(), oligo.begin() + static_cast<std::ptrdiff_t>(next), oligo.end());
    return read;
}

TEST(InnerDecode, BurstsInOneReadOfAClusterAndAloneAreFoundAgain) {
    const InnerShape shape = ShapeOf(39);
    struct Burst {
        const char* label;
        int deleted;
        Bytes inserted;
        int substituted;
    };
    const std::vector<Burst> bursts{{"2 deletions", 2, {}, 0},
                                    {"2 insertions", 0, {3, 3}, 0},
                                    {"2 substitutions", 0, {}, 2},
                                    {"3 deletions", 3, {}, 0},
                                    {"4 insertions", 0, {1, 1, 2, 0}, 0},
                                    {"5 substitutions", 0, {}, 5},
                                    {"2 deletions and 3 substitutions", 2, {}, 3},
                                    {"12 letters replaced by 6", 12, {3, 0, 1, 3, 2, 2}, 0}};
    std::mt19937_64 random(21);
    for (const Burst& burst : bursts) {
        for (const std::size_t place : {std::size_t{0}, std::size_t{77}, std::size_t{150}, std::size_t{185}}) {
            const Bytes message = CheckedMessage(39, place * 7 + static_cast<std::size_t>(burst.deleted));
            const Bytes oligo = OligoOf(shape, message);
            const Bytes broken = WithBurst(oligo, place, burst.deleted, burst.inserted, burst.substituted);
            SCOPED_TRACE(std::string(burst.label) + " at " + std::to_string(place));
            // Beside two reads with errors of their own, the burst is outvoted.
            const Decoded cluster = Decode(shape, ClusterOf({broken, NoisyRead(oligo, 0.03, random), NoisyRead(oligo, 0.03, random)}));
            EXPECT_EQ(cluster.message, message);
            EXPECT_EQ(cluster.Erasures(), 0);
            // Alone, a burst of two is found again by a search widened until
            // the message's check holds. Longer ones hide the true path
            // behind paths that left it a little earlier and match the read
            // for a while (a single read's decoder needs a beam of thousands
            // for them); the check then refuses what the search found.
            const std::size_t length = static_cast<std::size_t>(burst.deleted + burst.substituted) + burst.inserted.size();
            if (length > 2 && place != 77) continue;  // a failing search is slow: one place is enough
            const CheckedDecoded alone = DecodeChecked(shape, ClusterOf({broken}), CheckFor(39), {}, length <= 2 ? 2 : 1);
            if (length <= 2) {
                EXPECT_TRUE(alone.accepted);
            }
            if (alone.accepted) {
                EXPECT_EQ(alone.message, message);
            }
        }
    }
}

TEST(InnerDecode, AReadCutShortLeavesWhatNoReadSawErased) {
    const InnerShape shape = ShapeOf(39);
    const Bytes message = RandomMessage(39, 31);
    const Bytes oligo = OligoOf(shape, message);
    std::mt19937_64 random(32);
    for (const std::size_t kept : {std::size_t{40}, std::size_t{120}, std::size_t{180}}) {
        const Bytes cut(oligo.begin(), oligo.begin() + static_cast<std::ptrdiff_t>(kept));
        SCOPED_TRACE("cut at " + std::to_string(kept));
        // With whole reads beside it, the cut read costs nothing.
        const Decoded cluster = Decode(shape, ClusterOf({cut, NoisyRead(oligo, 0.05, random), NoisyRead(oligo, 0.05, random)}));
        EXPECT_EQ(cluster.message, message);
        EXPECT_EQ(cluster.Erasures(), 0);
        EXPECT_TRUE(cluster.fits);
        // Alone: the bytes whose letters it holds, and the others erased.
        const Decoded alone = Decode(shape, ClusterOf({cut}));
        EXPECT_EQ(WrongKeptBytes(alone, message), 0);
        EXPECT_TRUE(alone.fits);
        const std::size_t seenBytes = kept * 5 / 3 / 8;  // whole bytes in the letters kept, with 5 bits in 3 letters
        for (std::size_t b = 0; b + 1 < seenBytes; ++b) EXPECT_FALSE(alone.erased[b]) << "byte " << b;
        for (std::size_t b = seenBytes + 1; b < message.size(); ++b) EXPECT_TRUE(alone.erased[b]) << "byte " << b;
    }
}

// Clusters at the error rates of nanopore reads, 40 % of errors
// substitutions, 30 % insertions, 30 % deletions.
TEST(InnerDecode, ClustersAtTenAndFifteenPercentErrors) {
    const InnerShape shape = ShapeOf(39);
    const MessageCheck check = CheckFor(39);
    struct Point {
        double rate;
        int reads;
    };
    for (const Point point : {Point{0.10, 4}, Point{0.10, 12}, Point{0.15, 8}, Point{0.15, 20}}) {
        std::mt19937_64 random(static_cast<std::uint64_t>(point.rate * 1000) + static_cast<std::uint64_t>(point.reads));
        int exact = 0;
        for (int o = 0; o < 12; ++o) {
            const Bytes message = CheckedMessage(39, static_cast<std::uint64_t>(o) + 100);
            const Bytes oligo = OligoOf(shape, message);
            std::vector<Bytes> reads;
            for (int r = 0; r < point.reads; ++r) reads.push_back(NoisyRead(oligo, point.rate, random));
            const CheckedDecoded decoded = DecodeChecked(shape, ClusterOf(reads), check);
            EXPECT_EQ(WrongKeptBytes(decoded, message), 0);
            exact += decoded.accepted && decoded.message == message && decoded.Erasures() == 0;
        }
        EXPECT_EQ(exact, 12) << point.rate << " errors, " << point.reads << " reads";
    }
}

TEST(InnerDecode, QualitiesTellWhichReadToBelieve) {
    // Two reads, each with an eighth of its letters substituted: where they
    // disagree, only the qualities say which letter is wrong.
    const InnerShape shape = ShapeOf(39);
    int withQualities = 0, without = 0;
    for (int o = 0; o < 6; ++o) {
        const Bytes message = RandomMessage(39, static_cast<std::uint64_t>(o) + 200);
        const Bytes oligo = OligoOf(shape, message);
        std::mt19937_64 random(static_cast<std::uint64_t>(o) + 300);
        std::vector<Bytes> reads(2, oligo), qualities(2, Bytes(oligo.size(), 35));
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t i = 0; i < oligo.size(); ++i) {
                if (random() % 8 == 0) {
                    reads[r][i] = static_cast<std::uint8_t>((oligo[i] + 1 + random() % 3) & 3);
                    qualities[r][i] = 3;
                }
            }
        }
        withQualities += Decode(shape, ClusterOf(reads, &qualities)).message == message;
        without += Decode(shape, ClusterOf(reads)).message == message;
    }
    EXPECT_EQ(withQualities, 6);
    EXPECT_LT(without, withQualities) << without;
}

TEST(InnerDecode, ReadsOfNoOligoOfThePoolAreRefused) {
    const InnerShape shape = ShapeOf(39);
    const Bytes message = CheckedMessage(39, 400);
    std::mt19937_64 random(402);
    auto randomLetters = [&] {
        Bytes letters(static_cast<std::size_t>(LettersFor(shape)));
        for (auto& letter : letters) letter = static_cast<std::uint8_t>(random() & 3);
        return letters;
    };
    InnerShape otherKey = shape;
    otherKey.key ^= 1;  // the same message under another pool's key
    const Bytes otherPool = OligoOf(otherKey, message);
    const Bytes noise = randomLetters();
    // Copies of one sequence that is no oligo of the code: some path lies
    // near them, as near any one read, and only the message's check tells.
    for (const Bytes& read : {noise, otherPool}) {
        const std::vector<Bytes> reads{NoisyRead(read, 0.05, random), NoisyRead(read, 0.05, random), NoisyRead(read, 0.05, random)};
        const CheckedDecoded decoded = DecodeChecked(shape, ClusterOf(reads), CheckFor(39));
        EXPECT_FALSE(decoded.accepted);
        EXPECT_EQ(decoded.attempts, 3);
    }
    // Reads that disagree with each other, as a cluster of strangers does,
    // fit no path: every byte is erased.
    const Decoded strangers = Decode(shape, ClusterOf({randomLetters(), randomLetters(), randomLetters()}));
    EXPECT_FALSE(strangers.fits);
    EXPECT_EQ(strangers.Erasures(), 39);
    const Decoded none = Decode(shape, {});
    EXPECT_EQ(none.Erasures(), 39);
    EXPECT_EQ(none.readsUsed, 0);
}

}  // namespace
}  // namespace quenlix::pool::inner
