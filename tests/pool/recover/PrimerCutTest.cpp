// Primers taken off noisy reads before the inner code reads them: the
// read's letters between its primers, whichever way round it runs, and
// nothing taken from a read that has no primers left (the store cuts reads
// whose primers it finds letter for letter).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../PoolTestSupport.h"
#include "pool/recover/InnerDecoding.h"
#include "StoredNanoporePool.h"

namespace quenlix::pool::recover {
namespace {

std::string RandomLetters(std::mt19937_64& random, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "GATC"[random() % 4];
    return s;
}

Letters LettersOf(const std::string& text) {
    Letters letters;
    for (char c : text) letters.push_back(static_cast<std::uint8_t>(std::string("GATC").find(c)));
    return letters;
}

// `edits` letters of `primer` changed, every third one dropped instead.
std::string Damaged(std::string primer, int edits) {
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = static_cast<std::size_t>(2 + 3 * e) % primer.size();
        if (e % 3 == 2) primer.erase(at, 1);
        else primer[at] = primer[at] == 'A' ? 'C' : 'A';
    }
    return primer;
}

struct Case {
    const char* what;
    std::string forward, reverse;  // as a user gives them
    int forwardEdits, closingEdits;
    std::size_t flank;  // adapter letters outside each primer
    bool backwards, headCut, tailCut, alreadyCut;
};

class PrimerCut : public ::testing::TestWithParam<Case> {};

TEST_P(PrimerCut, LeavesTheBodyBetweenThePrimersAndOnlyThat) {
    const Case& c = GetParam();
    std::mt19937_64 random(17);
    const std::size_t bodyLength = 150;
    const std::string closing = pooltest::ReverseComplementText(c.reverse);
    std::vector<Letters> reads;
    std::vector<std::string> bodies;
    for (int r = 0; r < 200; ++r) {
        const std::string body = RandomLetters(random, bodyLength);
        std::string read = c.alreadyCut ? body
                                        : RandomLetters(random, c.flank) + (c.headCut ? Damaged(c.forward, c.forwardEdits) : "") + body +
                                              (c.tailCut ? Damaged(closing, c.closingEdits) : "") + RandomLetters(random, c.flank);
        if (c.backwards) read = pooltest::ReverseComplementText(read);
        reads.push_back(LettersOf(read));
        bodies.push_back(c.backwards ? pooltest::ReverseComplementText(body) : body);
    }
    const ReadAccess cut = WithoutPrimers(pooltest::AccessTo(reads), LettersOf(c.forward), LettersOf(closing));
    int exact = 0, near = 0;
    Letters letters;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        cut.get(r, letters);
        const Letters body = LettersOf(bodies[r]);
        if (letters == body) ++exact;
        // A primer's end found a letter or two off, the body's own letters
        // matching it by chance: the inner code reads past that.
        if (letters.size() + 2 >= body.size() && letters.size() <= body.size() + 2 + 2 * c.flank) ++near;
    }
    if (c.alreadyCut) {
        // Letters a primer fits by chance must not be cut away: a 12-letter
        // primer fits random letters with 2 edits about one time in 250, at
        // either end, either way round, so a few reads in 200 may lose some.
        EXPECT_GE(exact, 190) << c.what;
    } else {
        // A read cut short at one end has letters there that fit the lost
        // primer with 3 edits about one time in 20: those few lose letters.
        EXPECT_GE(near, c.headCut && c.tailCut ? 196 : 186) << c.what;
        if (c.headCut && c.tailCut) {
            EXPECT_GE(exact, 150) << c.what;
        }
    }
}

const std::string kShortForward = "GATCGTAGCTAG", kShortReverse = "CTGATCGATGCA";
const std::string kTruSeqForward = "ACACGACGCTCTTCCGATCT", kTruSeqReverse = "AGACGTGTGCTCTTCCGATCT";

INSTANTIATE_TEST_SUITE_P(
    Reads, PrimerCut,
    ::testing::Values(
        Case{"12-letter primers, a read the store already cut", kShortForward, kShortReverse, 0, 0, 0, false, false, false, true},
        Case{"12-letter primers, already cut, backwards", kShortForward, kShortReverse, 0, 0, 0, true, false, false, true},
        Case{"20-letter primers, already cut", kTruSeqForward, kTruSeqReverse, 0, 0, 0, false, false, false, true},
        Case{"12-letter primers, two edits each, flanked", kShortForward, kShortReverse, 2, 2, 8, false, true, true, false},
        Case{"12-letter primers, three edits and one, backwards", kShortForward, kShortReverse, 3, 1, 5, true, true, true, false},
        Case{"20-letter primers, four edits each, flanked", kTruSeqForward, kTruSeqReverse, 4, 4, 12, false, true, true, false},
        Case{"20-letter primers, backwards, clean", kTruSeqForward, kTruSeqReverse, 0, 0, 3, true, true, true, false},
        Case{"12-letter primers, the closing one trimmed away", kShortForward, kShortReverse, 1, 0, 0, false, true, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace quenlix::pool::recover
