// The errors-and-erasures decoder against ISA-L's encoder: codewords made
// by ErasureCode (the pool's own encoder), then bytes changed and erased in
// patterns up to the bound 2e + f <= r, at it, and beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "pool/ErasureCode.h"
#include "pool/ReedSolomon.h"

namespace quenlix::pool {
namespace {

struct Word {
    int k, r, length;
    std::vector<std::vector<std::uint8_t>> fragments;
    std::vector<std::uint8_t*> pointers;
    Word(int k_, int r_, int length_, std::mt19937& engine) : k(k_), r(r_), length(length_) {
        fragments.assign(static_cast<std::size_t>(k + r), std::vector<std::uint8_t>(static_cast<std::size_t>(length)));
        for (int i = 0; i < k; ++i) {
            for (auto& b : fragments[static_cast<std::size_t>(i)]) b = static_cast<std::uint8_t>(engine());
        }
        for (auto& f : fragments) pointers.push_back(f.data());
        ErasureCode code;
        code.Encode(k, r, length, pointers.data(), pointers.data() + k);
    }
};

// Distinct positions of a word of n, drawn at random.
std::vector<int> Draw(int n, int count, std::mt19937& engine) {
    std::vector<int> all(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i;
    std::shuffle(all.begin(), all.end(), engine);
    all.resize(static_cast<std::size_t>(count));
    return all;
}

// Changes every lane of a fragment (a wrong oligo: most bytes differ) or
// one lane only (a wrong letter changes one byte).
void Spoil(std::vector<std::uint8_t>& fragment, bool everyLane, std::mt19937& engine) {
    const std::size_t first = everyLane ? 0 : engine() % fragment.size();
    const std::size_t last = everyLane ? fragment.size() : first + 1;
    for (std::size_t b = first; b < last; ++b) fragment[b] ^= static_cast<std::uint8_t>(1 + engine() % 255);
}

TEST(ReedSolomon, EncoderWordsAreCodewordsOfTheDecoderAndOneChangedByteIsNot) {
    std::mt19937 engine(1);
    for (const auto& [k, r] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {10, 4}, {34, 1}, {64, 2}, {234, 16}, {239, 16}, {200, 55}}) {
        Word word(k, r, 5, engine);
        ReedSolomonDecoder decoder(k, r);
        EXPECT_TRUE(decoder.IsCodeword(word.pointers.data(), 5)) << k << "+" << r;
        word.fragments[static_cast<std::size_t>(engine() % static_cast<unsigned>(k + r))][2] ^= 0x40;
        EXPECT_FALSE(decoder.IsCodeword(word.pointers.data(), 5)) << k << "+" << r;
    }
}

TEST(ReedSolomon, EverySingleErrorAtEveryPositionOfSmallCodes) {
    std::mt19937 engine(2);
    for (const auto& [k, r] : std::vector<std::pair<int, int>>{{1, 2}, {3, 2}, {5, 3}, {8, 4}, {20, 6}}) {
        const Word clean(k, r, 4, engine);
        ReedSolomonDecoder decoder(k, r);
        for (int position = 0; position < k + r; ++position) {
            for (const bool everyLane : {false, true}) {
                Word word = clean;
                for (int i = 0; i < k + r; ++i) word.pointers[static_cast<std::size_t>(i)] = word.fragments[static_cast<std::size_t>(i)].data();
                Spoil(word.fragments[static_cast<std::size_t>(position)], everyLane, engine);
                const auto outcome = decoder.Decode(word.pointers.data(), 4, std::vector<bool>(static_cast<std::size_t>(k + r), false));
                ASSERT_TRUE(outcome.decoded) << k << "+" << r << " at " << position;
                EXPECT_EQ(outcome.wrong, std::vector<int>{position});
                EXPECT_EQ(word.fragments, clean.fragments);
            }
        }
    }
}

struct Pattern {
    int k, r, errors, erasures;
};

// Random words with e errors and f erasures within the bound: decoded to
// the very codeword, the errors named exactly.
TEST(ReedSolomon, CorrectsEveryPatternWithinTheBound) {
    const std::vector<Pattern> patterns = {
        {10, 4, 2, 0}, {10, 4, 1, 2}, {10, 4, 0, 4}, {10, 4, 1, 1}, {3, 6, 3, 0}, {3, 6, 2, 2}, {3, 6, 0, 6},
        {234, 16, 8, 0}, {234, 16, 5, 6}, {234, 16, 1, 14}, {234, 16, 0, 16}, {239, 16, 7, 1}, {30, 225, 112, 1},
        {32, 1, 0, 1}, {34, 1, 0, 0}, {100, 2, 1, 0}, {100, 2, 0, 2},
    };
    std::mt19937 engine(3);
    for (const Pattern& p : patterns) {
        ReedSolomonDecoder decoder(p.k, p.r);
        for (int trial = 0; trial < 20; ++trial) {
            Word word(p.k, p.r, 6, engine);
            const auto clean = word.fragments;
            const std::vector<int> chosen = Draw(p.k + p.r, p.errors + p.erasures, engine);
            std::vector<bool> erased(static_cast<std::size_t>(p.k + p.r), false);
            std::set<int> spoiled;
            for (int i = 0; i < p.errors; ++i) {
                Spoil(word.fragments[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])], trial % 2 == 0, engine);
                spoiled.insert(chosen[static_cast<std::size_t>(i)]);
            }
            for (int i = p.errors; i < p.errors + p.erasures; ++i) {
                erased[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])] = true;
                for (auto& b : word.fragments[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])]) b = static_cast<std::uint8_t>(engine());
            }
            const auto outcome = decoder.Decode(word.pointers.data(), 6, erased);
            ASSERT_TRUE(outcome.decoded) << p.k << "+" << p.r << " e " << p.errors << " f " << p.erasures;
            EXPECT_EQ(std::set<int>(outcome.wrong.begin(), outcome.wrong.end()), spoiled);
            EXPECT_EQ(word.fragments, clean);
        }
    }
}

// Fragments of every width the syndromes' vector routines part at (16 and
// 32 bytes, 64 and beyond) and widths between: each lane decoded alike,
// errors and erasures together.
TEST(ReedSolomon, FragmentsOfEveryWidthDecodeTheirLanes) {
    std::mt19937 engine(4);
    for (const int length : {1, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 130}) {
        for (const Pattern& p : std::vector<Pattern>{{95, 6, 2, 2}, {32, 1, 0, 1}, {20, 6, 3, 0}}) {
            ReedSolomonDecoder decoder(p.k, p.r);
            Word word(p.k, p.r, length, engine);
            const auto clean = word.fragments;
            EXPECT_TRUE(decoder.IsCodeword(word.pointers.data(), length)) << length;
            const std::vector<int> chosen = Draw(p.k + p.r, p.errors + p.erasures, engine);
            std::vector<bool> erased(static_cast<std::size_t>(p.k + p.r), false);
            std::set<int> spoiled;
            for (int i = 0; i < p.errors + p.erasures; ++i) {
                const int at = chosen[static_cast<std::size_t>(i)];
                // A wrong byte in the last lane only: a routine that drops
                // the tail past its vector width misses it.
                word.fragments[static_cast<std::size_t>(at)][static_cast<std::size_t>(length - 1)] ^= 0x5C;
                if (i < p.errors) {
                    spoiled.insert(at);
                } else {
                    erased[static_cast<std::size_t>(at)] = true;
                }
            }
            const auto outcome = decoder.Decode(word.pointers.data(), length, erased);
            ASSERT_TRUE(outcome.decoded) << length << ": " << p.k << "+" << p.r;
            EXPECT_EQ(std::set<int>(outcome.wrong.begin(), outcome.wrong.end()), spoiled) << length;
            EXPECT_EQ(word.fragments, clean) << length;
        }
    }
}

// One beyond the bound: the decoder says it cannot, or lands on another
// codeword within its radius of what it was given (what any bounded-distance
// decoder may do); never on a word that is no codeword. With every lane of
// a wrong fragment wrong, the lanes must agree on the positions, and a
// wrong landing is then out of reach in practice.
TEST(ReedSolomon, BeyondTheBoundFailsOrLandsOnACodewordWithinReach) {
    const std::vector<Pattern> patterns = {
        {10, 4, 3, 0}, {10, 4, 2, 1}, {10, 4, 0, 5}, {10, 4, 1, 3}, {234, 16, 9, 0}, {234, 16, 6, 5}, {239, 16, 1, 15},
        {20, 8, 5, 0}, {100, 2, 2, 0}, {100, 2, 1, 1}, {34, 1, 1, 0},
    };
    std::mt19937 engine(4);
    for (const Pattern& p : patterns) {
        ReedSolomonDecoder decoder(p.k, p.r);
        int detected = 0, trials = 0, multiLaneLandings = 0;
        for (int trial = 0; trial < 60; ++trial) {
            const bool everyLane = trial % 2 == 0;
            Word word(p.k, p.r, 8, engine);
            const auto clean = word.fragments;
            const std::vector<int> chosen = Draw(p.k + p.r, p.errors + p.erasures, engine);
            std::vector<bool> erased(static_cast<std::size_t>(p.k + p.r), false);
            for (int i = 0; i < p.errors; ++i) Spoil(word.fragments[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])], everyLane, engine);
            for (int i = p.errors; i < p.errors + p.erasures; ++i) erased[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])] = true;
            const auto received = word.fragments;
            const auto outcome = decoder.Decode(word.pointers.data(), 8, erased);
            ++trials;
            if (!outcome.decoded) {
                ++detected;
                EXPECT_EQ(word.fragments, received) << "a failed decoding changes nothing";
                continue;
            }
            EXPECT_TRUE(decoder.IsCodeword(word.pointers.data(), 8));
            EXPECT_LE(2 * static_cast<int>(outcome.wrong.size()) + p.erasures, p.r);
            for (int l = 0; l < p.k + p.r; ++l) {
                const bool changed = word.fragments[static_cast<std::size_t>(l)] != received[static_cast<std::size_t>(l)];
                const bool named = std::find(outcome.wrong.begin(), outcome.wrong.end(), l) != outcome.wrong.end();
                if (!erased[static_cast<std::size_t>(l)]) {
                    EXPECT_EQ(changed, named) << "position " << l;
                }
            }
            multiLaneLandings += everyLane && p.errors + p.erasures > 1;
        }
        EXPECT_EQ(multiLaneLandings, 0) << p.k << "+" << p.r << " e " << p.errors << " f " << p.erasures;
        if (p.r >= 4) {
            EXPECT_GE(detected * 2, trials) << p.k << "+" << p.r;
        }
    }
}

// More erasures than redundancy: nothing to decode, nothing changed.
TEST(ReedSolomon, MoreErasuresThanRedundancyIsRefused) {
    std::mt19937 engine(5);
    Word word(10, 4, 3, engine);
    const auto before = word.fragments;
    std::vector<bool> erased(14, false);
    for (int i : {0, 3, 5, 11, 13}) erased[static_cast<std::size_t>(i)] = true;
    ReedSolomonDecoder decoder(10, 4);
    EXPECT_FALSE(decoder.Decode(word.pointers.data(), 3, erased).decoded);
    EXPECT_EQ(word.fragments, before);
}

// The lanes share their positions: errors in different lanes of different
// fragments add up, and together they must keep to the bound.
TEST(ReedSolomon, LanesAddUpToTheBound) {
    std::mt19937 engine(6);
    ReedSolomonDecoder decoder(10, 4);
    Word word(10, 4, 4, engine);
    const auto clean = word.fragments;
    word.fragments[2][0] ^= 1;   // one error in lane 0
    word.fragments[7][3] ^= 9;   // another in lane 3: 2 errors, 2e = 4 = r
    auto outcome = decoder.Decode(word.pointers.data(), 4, std::vector<bool>(14, false));
    ASSERT_TRUE(outcome.decoded);
    EXPECT_EQ(outcome.wrong, (std::vector<int>{2, 7}));
    EXPECT_EQ(word.fragments, clean);
    // Three fragments wrong, each in a lane of its own: every lane alone
    // sees one error, the word has three, beyond 2e <= 4.
    word.fragments[1][0] ^= 1;
    word.fragments[5][1] ^= 2;
    word.fragments[12][2] ^= 3;
    outcome = decoder.Decode(word.pointers.data(), 4, std::vector<bool>(14, false));
    EXPECT_FALSE(outcome.decoded);
}

}  // namespace
}  // namespace quenlix::pool
