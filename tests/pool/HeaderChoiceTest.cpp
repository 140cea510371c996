// The header chosen among header reads, some of which hold payloads whose
// check passed by chance: by the support of each piece over its copies,
// and only as a header whose parts agree.
#include <gtest/gtest.h>

#include <algorithm>

#include "PoolTestSupport.h"
#include "pool/HeaderChoice.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {
namespace {

using pooltest::MakePool;
using pooltest::RandomBytes;
using pooltest::RecoverFrom;
using pooltest::SequencesOf;

constexpr int kPayload = 8;
constexpr int kPieces = 3;
constexpr std::size_t kLength = 20;  // three pieces of eight

// A piece of the made-up header: piece 0 declares the length, the others
// are filled with their number; a changed piece has its last byte turned.
std::vector<std::uint8_t> Piece(int j, bool changed = false, std::size_t declared = kLength) {
    std::vector<std::uint8_t> payload(kPayload, static_cast<std::uint8_t>(0x10 * (j + 1)));
    if (j == 0) {
        payload[0] = static_cast<std::uint8_t>(declared >> 8);
        payload[1] = static_cast<std::uint8_t>(declared);
    }
    if (changed) payload[kPayload - 1] ^= 0xFF;
    return payload;
}

std::vector<std::uint8_t> TrueHeader() {
    std::vector<std::uint8_t> bytes;
    for (int j = 0; j < kPieces; ++j) {
        const std::vector<std::uint8_t> piece = Piece(j);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.resize(kLength);  // the last piece's padding is no part of the header
    return bytes;
}

struct Reading {
    int j, copy;
    bool changed;
    std::uint32_t reads;
    std::size_t declared = kLength;
};

struct ChoiceCase {
    const char* what;
    std::vector<Reading> readings;
    bool changedPassesToo;  // a header with changed pieces is consistent as well
    int pieces;             // expected; 0: no header
    int missingPiece;
    bool chosenIsTrue;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.what; }

class HeaderChoiceCases : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(HeaderChoiceCases, ChoosesBySupportAndConsistency) {
    const ChoiceCase& c = GetParam();
    HeaderReadsByAddress reads;
    for (const Reading& r : c.readings) {
        reads[HeaderAddress(kPieces, r.j, r.copy)].push_back({Piece(r.j, r.changed, r.declared), r.reads});
    }
    // Consistent: the true header, or when asked any of the right length.
    const std::vector<std::uint8_t> truth(TrueHeader());
    auto consistent = [&](const std::vector<std::uint8_t>& bytes) {
        return bytes == truth || (c.changedPassesToo && bytes.size() == kLength);
    };
    const ChosenHeader chosen = ChooseHeader(reads, kPayload, consistent);
    EXPECT_EQ(chosen.pieces, c.pieces);
    EXPECT_EQ(chosen.missingPiece, c.missingPiece);
    if (c.pieces > 0 && c.missingPiece < 0) {
        ASSERT_EQ(chosen.bytes.size(), static_cast<std::size_t>(kPieces * kPayload));
        const std::vector<std::uint8_t> trimmed(chosen.bytes.begin(), chosen.bytes.begin() + kLength);
        EXPECT_EQ(trimmed == truth, c.chosenIsTrue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderChoiceCases,
    ::testing::Values(
        ChoiceCase{"every copy read alike", {{0, 0, false, 3}, {1, 0, false, 3}, {2, 0, false, 3}, {0, 1, false, 2}}, false, 3, -1, true},
        ChoiceCase{"a wrong first copy read once, the true ones more",
                   {{0, 0, true, 1}, {0, 2, false, 4}, {1, 1, false, 3}, {2, 2, false, 3}}, true, 3, -1, true},
        ChoiceCase{"wrong and true tie at one copy, the other copies decide",
                   {{0, 0, false, 2}, {1, 0, true, 2}, {1, 0, false, 2}, {1, 2, false, 1}, {2, 0, false, 2}}, true, 3, -1, true},
        ChoiceCase{"the wrong piece best supported but inconsistent",
                   {{0, 0, false, 3}, {1, 0, true, 5}, {1, 1, false, 2}, {2, 1, false, 2}}, false, 3, -1, true},
        ChoiceCase{"only wrong reads of a piece, consistent: taken", {{0, 0, false, 3}, {1, 0, true, 1}, {2, 0, false, 3}}, true, 3, -1,
                   false},
        ChoiceCase{"a first piece declaring another length read once",
                   {{0, 0, false, 1, 300}, {0, 1, false, 3}, {1, 0, false, 3}, {2, 0, false, 3}}, false, 3, -1, true},
        ChoiceCase{"a piece lost in all its copies", {{0, 0, false, 3}, {2, 1, false, 3}}, false, 3, 1, false},
        ChoiceCase{"no first piece", {{1, 0, false, 3}, {2, 1, false, 3}}, false, 0, -1, false}));

// The vote over the copies' payloads, the check of the copies judging.
// Piece 0's ballots vary by case; every other piece has two clean ballots.
std::vector<std::uint8_t> WithLetterTurned(std::vector<std::uint8_t> payload, int letter) {
    payload[static_cast<std::size_t>(letter / 4)] ^= static_cast<std::uint8_t>(1 << (6 - 2 * (letter % 4)));
    return payload;
}

struct Ballot {
    int copy;
    std::vector<int> turned;  // letters of piece 0 read wrong
    bool far = false;         // every byte wrong: another oligo's read
};

struct BallotCase {
    const char* what;
    std::vector<Ballot> ballots;
    std::vector<std::vector<int>> alsoChecking;  // wrong payloads (letters turned) whose check holds too
    bool checkHolds;                             // the true piece 0 holds its check
    bool read;                                   // the true header is chosen; else none
    std::uint32_t wrongReadsThatCheck = 0;       // reads of copy 0 giving a wrong piece 0 whose check holds
};

void PrintTo(const BallotCase& c, std::ostream* out) { *out << c.what; }

class HeaderBallotCases : public ::testing::TestWithParam<BallotCase> {};

TEST_P(HeaderBallotCases, VoteOverTheCopies) {
    const BallotCase& c = GetParam();
    HeaderPayloadsByAddress votes;
    for (const Ballot& b : c.ballots) {
        std::vector<std::uint8_t> payload = Piece(0);
        for (const int letter : b.turned) payload = WithLetterTurned(payload, letter);
        if (b.far) {
            for (auto& byte : payload) byte = static_cast<std::uint8_t>(~byte);
        }
        votes[HeaderAddress(kPieces, 0, b.copy)].push_back(payload);
    }
    for (int j = 1; j < kPieces; ++j) votes[HeaderAddress(kPieces, j, 1)] = {Piece(j), Piece(j)};
    // The reads whose check holds are ballots too; beside the wrong ones, one true.
    HeaderReadsByAddress reads;
    if (c.wrongReadsThatCheck > 0) {
        reads[HeaderAddress(kPieces, 0, 0)] = {{Piece(0, true), c.wrongReadsThatCheck}, {Piece(0), 1}};
        votes[HeaderAddress(kPieces, 0, 0)].insert(votes[HeaderAddress(kPieces, 0, 0)].end(), c.wrongReadsThatCheck, Piece(0, true));
    }
    auto checks = [&](std::uint32_t address, const std::vector<std::uint8_t>& payload) {
        for (int j = 0; j < kPieces; ++j) {
            for (int copy = 0; copy < kHeaderCopies; ++copy) {
                if (HeaderAddress(kPieces, j, copy) != address) continue;
                if (payload == Piece(j)) return j != 0 || c.checkHolds;
                if (j != 0) return false;
                for (const auto& turned : c.alsoChecking) {
                    std::vector<std::uint8_t> wrong = Piece(0);
                    for (const int letter : turned) wrong = WithLetterTurned(wrong, letter);
                    if (payload == wrong) return true;
                }
            }
        }
        return false;
    };
    const std::vector<std::uint8_t> truth(TrueHeader());
    auto consistent = [&](const std::vector<std::uint8_t>& bytes) { return bytes.size() == kLength; };
    const ChosenHeader chosen = ChooseHeader(reads, kPayload, consistent, votes, checks);
    if (!c.read) {
        EXPECT_EQ(chosen.pieces, 0);
        return;
    }
    ASSERT_EQ(chosen.pieces, kPieces);
    ASSERT_EQ(chosen.bytes.size(), static_cast<std::size_t>(kPieces * kPayload));
    EXPECT_EQ(std::vector<std::uint8_t>(chosen.bytes.begin(), chosen.bytes.begin() + kLength), truth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBallotCases,
    ::testing::Values(
        BallotCase{"one erring ballot a copy: the majority of the three", {{0, {20}}, {1, {21}}, {2, {30}}}, {}, true, true},
        BallotCase{"two ballots that tie, one way holding its check", {{0, {20}}, {2, {31}}}, {}, true, true},
        BallotCase{"two ways of the tie hold their check: no guess", {{0, {20}}, {2, {31}}}, {{20, 31}}, true, false},
        // Nine letters where two far ballots tie with the true one: too
        // many to try every way, unless the far ones are left out.
        BallotCase{"far ballots are left out of the vote",
                   {{0, {8, 9, 10}}, {1, {12, 13, 14}}, {2, {16, 17, 18}}, {0, {}, true}, {1, {}, true}}, {}, true, true},
        BallotCase{"a strict winner whose check fails is no piece", {{0, {}}, {1, {}}, {2, {}}}, {}, false, false},
        BallotCase{"a single ballot is no vote", {{1, {20}}}, {{20}}, true, false},
        BallotCase{"the voters outweigh a wrong payload read twice whose check holds", {{0, {}}, {1, {}}, {2, {}}}, {}, true, true,
                   2}));

// Recovery of a small pool whose first header piece is read in its first
// copy only as a forged oligo: a valid header oligo of that address whose
// recorded file size is wrong, as a read with an error whose check passes
// by chance gives (header oligos have 6 check bits at 150 letters).
TEST(HeaderChoiceRecovery, AWrongFirstCopyReadOnceDoesNotOutvoteTheOtherCopies) {
    const std::vector<std::uint8_t> bytes = RandomBytes(34, 5);
    const std::vector<std::string> oligos = SequencesOf(MakePool(bytes).text);
    const RecoverResult clean = RecoverFrom(oligos);
    ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered);
    const std::size_t firstHeader = clean.header.totalOligos;  // piece 0, copy 0
    const Scrambler scrambler(kHeaderKey, HeaderLayout(clean.header.length));
    const Letters letters = LettersOf(oligos[firstHeader]);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(scrambler.Layout().payloadBytes));
    PackLetters(letters.data(), clean.header.length, packed.data());
    const DecodedOligo d = DecodeOligo(scrambler, packed.data(), payload.data());
    ASSERT_TRUE(d.checkHolds);
    payload[22] ^= 0x01;  // the file size, 2^24 bytes off
    const ScreenTest screen(Screen{}, Primers{}, clean.header.length);
    ASSERT_TRUE(EncodeOligo(scrambler, screen, d.address, payload.data(), packed.data()));
    Letters forged(letters.size());
    UnpackLetters(packed.data(), clean.header.length, forged.data());

    std::vector<std::string> reads;
    for (std::size_t i = 0; i < oligos.size(); ++i) {
        if (i == firstHeader) {
            reads.push_back(TextOf(forged.data(), forged.size()));
        } else {
            reads.insert(reads.end(), 3, oligos[i]);
        }
    }
    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.file.Bytes(), bytes);
    EXPECT_EQ(result.header.fileBytes, bytes.size());
}

// Header reads that all err somewhere: at 6 check bits a piece may have no
// read whose check holds, and the header is had only from the vote of its
// reads letter by letter. The data oligos are read clean, three times each.
struct VoteCase {
    const char* what;
    int readsPerCopy;        // erring reads of each header copy read
    int shortReads;          // reads of each header copy read that lack a letter, and err nowhere else
    std::vector<int> copies;  // the copies of every piece that are read
    bool backwards;          // header reads as the reverse complement
    bool forgedFirst;        // one read whose check holds gives piece 0 with a wrong digest byte, the
                             // other pieces one clean read each
    bool heavyLoss;          // three data oligos in ten lost
    RecoverOutcome expected;
};

void PrintTo(const VoteCase& c, std::ostream* out) { *out << c.what; }

class HeaderVoteCases : public ::testing::TestWithParam<VoteCase> {};

// The header oligo's letters with the letter at `position` changed.
Letters WithLetterChanged(Letters letters, std::size_t position) {
    letters[position] = static_cast<std::uint8_t>((letters[position] + 1) & 3);
    return letters;
}

DecodedOligo DecodeLetters(const Scrambler& scrambler, const Letters& letters, std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
    payload.resize(static_cast<std::size_t>(scrambler.Layout().payloadBytes));
    PackLetters(letters.data(), static_cast<int>(letters.size()), packed.data());
    return DecodeOligo(scrambler, packed.data(), payload.data());
}

// Both versions of the header: three copies of each piece, or two copies
// of each piece and of two parity pieces (a copy the version lacks is read
// as copy (copy mod 2) instead, when that copy is not read already).
void CheckVote(const VoteCase& c, int version) {
    const std::vector<std::uint8_t> bytes = RandomBytes(3000, 41);
    PoolOptions options;
    options.formatVersion = version;
    const std::vector<std::string> oligos = SequencesOf(MakePool(bytes, options).text);
    const RecoverResult clean = RecoverFrom(oligos);
    ASSERT_EQ(clean.outcome, RecoverOutcome::Recovered);
    const std::size_t total = clean.header.totalOligos;
    const int length = clean.header.length;
    const int copies = HeaderCopiesOf(version);
    const std::size_t pieces = (oligos.size() - total) / static_cast<std::size_t>(copies);
    const Scrambler scrambler(kHeaderKey, HeaderLayout(length));
    const int payloadLetters = 4 * scrambler.Layout().payloadBytes;

    std::vector<std::string> reads;
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < total; ++i) {
        if (c.heavyLoss && i % 10 < 3) {
            lost.push_back(clean.report.NameOf(i));
        } else {
            reads.insert(reads.end(), 3, oligos[i]);
        }
    }
    std::vector<std::uint8_t> payload, truePayload;
    std::vector<int> readCopies;
    for (const int copy : c.copies) {
        if (std::find(readCopies.begin(), readCopies.end(), copy % copies) == readCopies.end()) readCopies.push_back(copy % copies);
    }
    for (const int copy : readCopies) {
        for (std::size_t j = 0; j < pieces; ++j) {
            const Letters letters = LettersOf(oligos[total + static_cast<std::size_t>(copy) * pieces + j]);
            const DecodedOligo truth = DecodeLetters(scrambler, letters, truePayload);
            ASSERT_TRUE(truth.checkHolds);
            // Each read errs in a payload letter of its own, chosen so that
            // its check fails: no read of the header checks.
            std::size_t position = 4 + 17 * j + 53 * static_cast<std::size_t>(copy);
            for (int r = 0; r < c.readsPerCopy; ++r) {
                Letters erring;
                do {
                    position = 4 + (position + 29 - 4) % static_cast<std::size_t>(payloadLetters);
                    erring = WithLetterChanged(letters, position);
                } while (DecodeLetters(scrambler, erring, payload).checkHolds);
                ASSERT_EQ(DecodeLetters(scrambler, erring, payload).address, truth.address);
                if (c.backwards) ReverseComplement(erring.data(), erring.size());
                reads.push_back(TextOf(erring.data(), erring.size()));
            }
            for (int r = 0; r < c.shortReads; ++r) {
                position = 4 + (position + 37 - 4) % static_cast<std::size_t>(payloadLetters);
                Letters lacking = letters;
                lacking.erase(lacking.begin() + static_cast<std::ptrdiff_t>(position));
                if (c.backwards) ReverseComplement(lacking.data(), lacking.size());
                reads.push_back(TextOf(lacking.data(), lacking.size()));
            }
        }
    }
    if (c.forgedFirst) {
        // Piece 0 written anew with one byte of the digest turned: a header
        // oligo whose check holds and whose header holds together, but
        // whose file is another.
        const Letters letters = LettersOf(oligos[total]);
        const DecodedOligo d = DecodeLetters(scrambler, letters, payload);
        payload[31] ^= 0x40;
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
        const ScreenTest screen(Screen{}, Primers{}, length);
        ASSERT_TRUE(EncodeOligo(scrambler, screen, d.address, payload.data(), packed.data()));
        Letters forged(letters.size());
        UnpackLetters(packed.data(), length, forged.data());
        reads.push_back(TextOf(forged.data(), forged.size()));
        for (std::size_t j = 1; j < pieces; ++j) reads.push_back(oligos[total + j]);
    }

    const RecoverResult result = RecoverFrom(reads);
    ASSERT_EQ(result.outcome, c.expected) << result.message;
    EXPECT_EQ(result.header.digest, clean.header.digest);
    if (c.expected == RecoverOutcome::Recovered) {
        EXPECT_EQ(result.file.Bytes(), bytes);
        return;
    }
    // Refused: no bytes, and every oligo named missing is one that was lost.
    EXPECT_TRUE(result.file.Bytes().empty());
    ASSERT_FALSE(result.missing.empty()) << result.message;
    for (const std::string& name : result.missing) {
        EXPECT_NE(std::find(lost.begin(), lost.end(), name), lost.end()) << name;
    }
}

TEST_P(HeaderVoteCases, TheVoteOfErringReadsGivesTheHeader) {
    for (const int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CheckVote(GetParam(), version);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderVoteCases,
    ::testing::Values(
        VoteCase{"three erring reads of every copy", 3, 0, {0, 1, 2}, false, false, false, RecoverOutcome::Recovered},
        VoteCase{"the same read backwards", 3, 0, {0, 1, 2}, true, false, false, RecoverOutcome::Recovered},
        VoteCase{"one copy of each piece, three erring reads", 3, 0, {1}, false, false, false, RecoverOutcome::Recovered},
        VoteCase{"every copy read once, erring: the copies vote together", 1, 0, {0, 1, 2}, false, false, false,
                 RecoverOutcome::Recovered},
        VoteCase{"one copy read once erring, once a letter short", 1, 1, {2}, false, false, false, RecoverOutcome::Recovered},
        VoteCase{"the same at another copy, read backwards", 1, 1, {0}, true, false, false, RecoverOutcome::Recovered},
        VoteCase{"one copy read twice: the check settles the tie", 2, 0, {2}, false, false, false, RecoverOutcome::Recovered},
        VoteCase{"the only read whose check holds gives a wrong first piece", 3, 0, {0, 2}, false, true, false,
                 RecoverOutcome::Recovered},
        VoteCase{"three data oligos in ten lost: refused, the lost ones named", 3, 0, {0, 1, 2}, true, false, true,
                 RecoverOutcome::NotEnough}));

}  // namespace
}  // namespace quenlix::pool
