#include "pool/HeaderChoice.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pool/ErasureCode.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {

namespace {

// The most header bytes looked for: a name of 255 bytes and room to spare.
constexpr int kMostHeaderBytes = 2 * 1024;
// Combinations of candidates tried for one piece count.
constexpr int kMostTries = 256;

// Reads whose letters differ from the plurality in more places than
// this are another oligo's (one whose address letters erred) and vote not.
constexpr int kMostStrayLetters = 6;
// Letters the vote may leave tied, each tried every way.
constexpr int kMostTiedLetters = 8;

int LetterOf(const std::vector<std::uint8_t>& payload, int i) { return (payload[static_cast<std::size_t>(i / 4)] >> (6 - 2 * (i % 4))) & 3; }

void SetLetter(std::vector<std::uint8_t>& payload, int i, int letter) {
    std::uint8_t& byte = payload[static_cast<std::size_t>(i / 4)];
    const int shift = 6 - 2 * (i % 4);
    byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (letter << shift));
}

// The vote of the reads of piece j's copies, letter by letter of their
// unscrambled payloads (a letter wrong in a read is the same letter wrong
// in its payload). The winner must hold its check at a copy; where the
// vote ties, the one way of the tied letters that does so. Its support:
// the reads that voted, or one for a tie broken by the check.
bool VotedPiece(const HeaderPayloadsByAddress& votes, const HeaderCheck& checks, int pieces, int j, int copies, HeaderCandidate& voted) {
    std::vector<const std::vector<std::uint8_t>*> ballots;
    std::vector<std::uint32_t> addresses;  // the copies read
    for (int copy = 0; copy < copies; ++copy) {
        const auto found = votes.find(HeaderAddress(pieces, j, copy));
        if (found == votes.end() || found->second.empty()) continue;
        addresses.push_back(found->first);
        for (const auto& payload : found->second) ballots.push_back(&payload);
    }
    if (ballots.size() < 2) return false;
    const int letters = 4 * static_cast<int>(ballots.front()->size());
    std::vector<std::array<std::uint32_t, 4>> count(static_cast<std::size_t>(letters));
    std::vector<std::uint8_t> winner(ballots.front()->size());
    auto tally = [&] {
        std::fill(count.begin(), count.end(), std::array<std::uint32_t, 4>{});
        for (const auto* ballot : ballots) {
            for (int i = 0; i < letters; ++i) ++count[static_cast<std::size_t>(i)][static_cast<std::size_t>(LetterOf(*ballot, i))];
        }
        for (int i = 0; i < letters; ++i) {
            const auto& c = count[static_cast<std::size_t>(i)];
            SetLetter(winner, i, static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin()));
        }
    };
    tally();
    std::vector<const std::vector<std::uint8_t>*> near;
    for (const auto* ballot : ballots) {
        int differences = 0;
        for (int i = 0; i < letters; ++i) differences += LetterOf(*ballot, i) != LetterOf(winner, i);
        if (differences <= kMostStrayLetters) near.push_back(ballot);
    }
    if (near.size() != ballots.size() && near.size() >= 2) {
        ballots = std::move(near);
        tally();
    }
    // The tied letters and the ways each may go.
    std::vector<int> tied;
    std::vector<std::vector<int>> ways;
    for (int i = 0; i < letters; ++i) {
        const auto& c = count[static_cast<std::size_t>(i)];
        const std::uint32_t best = *std::max_element(c.begin(), c.end());
        if (2 * best > ballots.size()) continue;
        if (static_cast<int>(tied.size()) == kMostTiedLetters) return false;
        tied.push_back(i);
        ways.emplace_back();
        for (int letter = 0; letter < 4; ++letter) {
            if (c[static_cast<std::size_t>(letter)] == best) ways.back().push_back(letter);
        }
    }
    auto holdsAtACopy = [&](const std::vector<std::uint8_t>& payload) {
        return std::any_of(addresses.begin(), addresses.end(), [&](std::uint32_t address) { return checks(address, payload); });
    };
    if (tied.empty()) {
        if (!holdsAtACopy(winner)) return false;
        voted = {winner, static_cast<std::uint32_t>(ballots.size())};
        return true;
    }
    std::vector<std::size_t> pick(tied.size(), 0);
    int holding = 0;
    for (;;) {
        for (std::size_t n = 0; n < tied.size(); ++n) SetLetter(winner, tied[n], ways[n][pick[n]]);
        if (holdsAtACopy(winner) && ++holding == 1) voted = {winner, 1};
        std::size_t n = 0;
        while (n < pick.size() && ++pick[n] == ways[n].size()) pick[n++] = 0;
        if (n == pick.size()) break;
    }
    return holding == 1;
}

// The candidates of piece j over its copies, the same payload's reads
// added up, best supported first; the vote's winner backed by its voters.
std::vector<HeaderCandidate> CandidatesOf(const HeaderReadsByAddress& reads, const HeaderPayloadsByAddress& votes,
                                          const HeaderCheck& checks, int pieces, int j, int copies = kHeaderCopies) {
    std::vector<HeaderCandidate> merged;
    for (int copy = 0; copy < copies; ++copy) {
        const auto found = reads.find(HeaderAddress(pieces, j, copy));
        if (found == reads.end()) continue;
        for (const HeaderCandidate& candidate : found->second) {
            auto same = std::find_if(merged.begin(), merged.end(), [&](const HeaderCandidate& m) { return m.payload == candidate.payload; });
            if (same == merged.end()) {
                merged.push_back(candidate);
            } else {
                same->reads += candidate.reads;
            }
        }
    }
    if (HeaderCandidate voted; checks && VotedPiece(votes, checks, pieces, j, copies, voted)) {
        auto same = std::find_if(merged.begin(), merged.end(), [&](const HeaderCandidate& m) { return m.payload == voted.payload; });
        if (same == merged.end()) {
            merged.push_back(std::move(voted));
        } else {
            same->reads = std::max(same->reads, voted.reads);  // its reads whose check holds voted too
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const HeaderCandidate& a, const HeaderCandidate& b) {
        if (a.reads != b.reads) return a.reads > b.reads;
        return a.payload < b.payload;
    });
    return merged;
}

std::vector<std::uint8_t> Assemble(const std::vector<std::vector<HeaderCandidate>>& lists, const std::vector<int>& pick,
                                   std::size_t payloadBytes) {
    std::vector<std::uint8_t> bytes(lists.size() * payloadBytes);
    for (std::size_t j = 0; j < lists.size(); ++j) {
        std::memcpy(bytes.data() + j * payloadBytes, lists[j][static_cast<std::size_t>(pick[j])].payload.data(), payloadBytes);
    }
    return bytes;
}

// Calls try(pick) for the combinations whose ranks add up to `sum`, until
// it returns true; false if none did.
template <typename Try>
bool CombinationsOfRankSum(const std::vector<std::vector<HeaderCandidate>>& lists, std::size_t j, int sum, std::vector<int>& pick, Try& attempt) {
    if (j == lists.size()) return sum == 0 && attempt(pick);
    for (int rank = 0; rank <= sum && rank < static_cast<int>(lists[j].size()); ++rank) {
        pick[j] = rank;
        if (CombinationsOfRankSum(lists, j + 1, sum - rank, pick, attempt)) return true;
    }
    return false;
}

bool IsVersionTwoFirstPiece(const std::vector<std::uint8_t>& payload, int payloadBytes) {
    return payload.size() >= 3 && payload[2] == 2 && PieceCheckHolds(payload, 0, HeaderPieceCountV2(HeaderBytesLength(payload.data()), payloadBytes));
}

// Version 2: for each piece count N (the slices and their two parity
// pieces), the candidates of every piece at its two copies whose piece
// check holds for its index and N; at most two pieces may lack any. The
// combinations are tried the better supported first, the lacking slices
// rebuilt from the parity pieces, until one makes a header whose CRC-32
// and parts agree. N need not come from piece 0: every piece's check
// names N, so a lost piece 0 costs nothing but its share of the code.
struct VersionTwoSearch {
    const HeaderReadsByAddress& reads;
    const HeaderPayloadsByAddress& votes;
    const HeaderCheck& checks;
    const std::function<bool(const std::vector<std::uint8_t>&)>& consistent;
    int payloadBytes;

    struct Option {
        int pieces = 0;
        std::uint64_t support = 0;
        std::vector<std::vector<HeaderCandidate>> lists;  // an empty payload stands for a piece not read
    };

    std::vector<Option> Options() const {
        std::vector<Option> options;
        const int sliceBytes = HeaderSliceBytes(payloadBytes);
        for (int pieces = 1 + kHeaderParityPieces; (pieces - kHeaderParityPieces) * sliceBytes <= kMostHeaderBytes && pieces < 256; ++pieces) {
            Option option{pieces, 0, {}};
            int lacking = 0;
            for (int j = 0; j < pieces && lacking <= kHeaderParityPieces; ++j) {
                std::vector<HeaderCandidate> list = CandidatesOf(reads, votes, checks, pieces, j, kHeaderCopiesV2);
                std::erase_if(list, [&](const HeaderCandidate& c) {
                    if (!PieceCheckHolds(c.payload, j, pieces)) return true;
                    // piece 0 declares the version and a length of that many slices
                    return j == 0 && (c.payload[2] < 2 || HeaderPieceCountV2(HeaderBytesLength(c.payload.data()), payloadBytes) != pieces);
                });
                if (list.empty()) {
                    ++lacking;
                    list.push_back({});
                } else {
                    option.support += list.front().reads;
                }
                option.lists.push_back(std::move(list));
            }
            if (lacking <= kHeaderParityPieces && option.support > 0) options.push_back(std::move(option));
        }
        std::stable_sort(options.begin(), options.end(), [](const Option& a, const Option& b) { return a.support > b.support; });
        return options;
    }

    // The header bytes of one pick (the slices in order), empty when the
    // lacking slices cannot be rebuilt.
    std::vector<std::uint8_t> Assemble(const Option& option, const std::vector<int>& pick) const {
        const int sliceBytes = HeaderSliceBytes(payloadBytes);
        const int slices = option.pieces - kHeaderParityPieces;
        std::vector<std::uint8_t> cells(static_cast<std::size_t>(option.pieces * sliceBytes), 0);
        std::vector<std::uint8_t*> pointers;
        std::vector<bool> present;
        for (int j = 0; j < option.pieces; ++j) {
            const std::vector<std::uint8_t>& payload = option.lists[static_cast<std::size_t>(j)][static_cast<std::size_t>(pick[static_cast<std::size_t>(j)])].payload;
            std::uint8_t* cell = cells.data() + j * sliceBytes;
            if (!payload.empty()) std::memcpy(cell, payload.data(), static_cast<std::size_t>(sliceBytes));
            pointers.push_back(cell);
            present.push_back(!payload.empty());
        }
        ErasureCode code;
        if (!code.Recover(slices, kHeaderParityPieces, sliceBytes, pointers.data(), present)) return {};
        cells.resize(static_cast<std::size_t>(slices * sliceBytes));
        return cells;
    }

    bool Find(ChosenHeader& chosen) const {
        const std::vector<Option> options = Options();
        for (const Option& option : options) {
            int tries = 0;
            std::vector<std::uint8_t> found;
            auto attempt = [&](const std::vector<int>& pick) {
                std::vector<std::uint8_t> bytes = Assemble(option, pick);
                const std::size_t length = bytes.size() >= 2 ? HeaderBytesLength(bytes.data()) : 0;
                if (length >= 3 && length <= bytes.size() && bytes[2] >= 2) {
                    const std::vector<std::uint8_t> trimmed(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
                    if (HeaderPieceCountV2(length, payloadBytes) == option.pieces && consistent(trimmed)) {
                        found = std::move(bytes);
                        return true;
                    }
                }
                return ++tries >= kMostTries;
            };
            std::vector<int> pick(option.lists.size(), 0);
            int most = 0;
            for (const auto& list : option.lists) most += static_cast<int>(list.size()) - 1;
            for (int sum = 0; sum <= most && found.empty() && tries < kMostTries; ++sum) CombinationsOfRankSum(option.lists, 0, sum, pick, attempt);
            if (!found.empty()) {
                chosen.pieces = option.pieces;
                chosen.bytes = std::move(found);
                chosen.version = 2;
                return true;
            }
        }
        return false;
    }
};

// The pool identifiers that the first pieces of well-read headers of
// either version name (bytes 10 to 17 of piece 0).
std::vector<std::uint64_t> PoolIdsOfFirstPieces(const HeaderReadsByAddress& reads, int payloadBytes) {
    std::vector<std::uint64_t> ids;
    for (const auto& [address, candidates] : reads) {
        for (const HeaderCandidate& candidate : candidates) {
            if (candidate.reads < 2 || candidate.payload.size() < 18) continue;
            const std::vector<std::uint8_t>& p = candidate.payload;
            const int version = p[2];
            const std::size_t length = HeaderBytesLength(p.data());
            int pieces = 0;
            if (version == 1) pieces = HeaderOligoCount(length, payloadBytes);
            if (version == 2) {
                pieces = HeaderPieceCountV2(length, payloadBytes);
                if (!PieceCheckHolds(p, 0, pieces)) continue;
            }
            if (pieces == 0) continue;
            bool first = false;
            for (int copy = 0; copy < HeaderCopiesOf(version); ++copy) first = first || HeaderAddress(pieces, 0, copy) == address;
            if (!first) continue;
            std::uint64_t id = 0;
            for (int i = 10; i < 18; ++i) id = (id << 8) | p[static_cast<std::size_t>(i)];
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A version 2 header that could not be rebuilt: the first of its pieces
// of which no copy was read, by the piece count a first piece declares.
ChosenHeader LackingPieceOfVersionTwo(const HeaderReadsByAddress& reads, int payloadBytes) {
    ChosenHeader chosen;
    for (const auto& [address, candidates] : reads) {
        for (const HeaderCandidate& candidate : candidates) {
            const std::vector<std::uint8_t>& p = candidate.payload;
            if (p.size() < 3 || p[2] < 2) continue;
            const int pieces = HeaderPieceCountV2(HeaderBytesLength(p.data()), payloadBytes);
            if (!PieceCheckHolds(p, 0, pieces) || (address != HeaderAddress(pieces, 0, 0) && address != HeaderAddress(pieces, 0, 1))) continue;
            for (int j = 1; j < pieces; ++j) {
                bool read = false;
                for (int copy = 0; copy < kHeaderCopiesV2 && !read; ++copy) {
                    const auto found = reads.find(HeaderAddress(pieces, j, copy));
                    if (found == reads.end()) continue;
                    for (const HeaderCandidate& c : found->second) read = read || PieceCheckHolds(c.payload, j, pieces);
                }
                if (!read) {
                    chosen.pieces = pieces;
                    chosen.missingPiece = j;
                    chosen.version = 2;
                    return chosen;
                }
            }
        }
    }
    return chosen;
}

}  // namespace

std::uint32_t HeaderAddressSpan(int payloadBytes) { return static_cast<std::uint32_t>(kHeaderCopies * (kMostHeaderBytes / payloadBytes)); }

ChosenHeader ChooseHeader(const HeaderReadsByAddress& reads, int payloadBytes,
                          const std::function<bool(const std::vector<std::uint8_t>&)>& consistent,
                          const HeaderPayloadsByAddress& votes, const HeaderCheck& checks) {
    const auto p = static_cast<std::size_t>(payloadBytes);
    const std::vector<std::uint64_t> poolIds = PoolIdsOfFirstPieces(reads, payloadBytes);
    if (poolIds.size() > 1) {
        // Header oligos of two pools: no header is chosen between them.
        ChosenHeader refused;
        refused.poolIds = poolIds;
        return refused;
    }
    {
        const VersionTwoSearch search{reads, votes, checks, consistent, payloadBytes};
        ChosenHeader chosen;
        if (search.Find(chosen)) {
            chosen.poolIds = poolIds;
            return chosen;
        }
    }
    struct Option {
        int pieces;
        std::vector<std::vector<HeaderCandidate>> lists;
        int missing = -1;
    };
    std::vector<Option> options;
    for (int pieces = 1; pieces * payloadBytes <= kMostHeaderBytes; ++pieces) {
        std::vector<HeaderCandidate> first = CandidatesOf(reads, votes, checks, pieces, 0);
        std::erase_if(first, [&](const HeaderCandidate& c) {
            // a first piece of version 2 is found above, or named lacking below
            return IsVersionTwoFirstPiece(c.payload, payloadBytes) || HeaderOligoCount(HeaderBytesLength(c.payload.data()), payloadBytes) != pieces;
        });
        if (first.empty()) continue;
        Option option{pieces, {std::move(first)}};
        for (int j = 1; j < pieces; ++j) {
            option.lists.push_back(CandidatesOf(reads, votes, checks, pieces, j));
            if (option.lists.back().empty() && option.missing < 0) option.missing = j;
        }
        options.push_back(std::move(option));
    }
    // The piece count whose first piece has the most reads behind it first.
    std::stable_sort(options.begin(), options.end(),
                     [](const Option& a, const Option& b) { return a.lists[0][0].reads > b.lists[0][0].reads; });
    ChosenHeader chosen;
    for (const Option& option : options) {
        if (option.missing >= 0) continue;
        int tries = 0;
        std::vector<std::uint8_t> found;
        auto attempt = [&](const std::vector<int>& pick) {
            std::vector<std::uint8_t> bytes = Assemble(option.lists, pick, p);
            std::vector<std::uint8_t> trimmed(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), HeaderBytesLength(bytes.data()))));
            if (consistent(trimmed)) {
                found = std::move(bytes);
                return true;
            }
            return ++tries >= kMostTries;
        };
        std::vector<int> pick(option.lists.size(), 0);
        int most = 0;
        for (const auto& list : option.lists) most += static_cast<int>(list.size()) - 1;
        for (int sum = 0; sum <= most && found.empty() && tries < kMostTries; ++sum) CombinationsOfRankSum(option.lists, 0, sum, pick, attempt);
        if (!found.empty()) {
            chosen.pieces = option.pieces;
            chosen.bytes = std::move(found);
            return chosen;
        }
    }
    if (options.empty()) return LackingPieceOfVersionTwo(reads, payloadBytes);
    // None consistent: the best supported, or the piece that lacks.
    const Option& best = options.front();
    chosen.pieces = best.pieces;
    if (best.missing >= 0) {
        chosen.missingPiece = best.missing;
        return chosen;
    }
    chosen.bytes = Assemble(best.lists, std::vector<int>(best.lists.size(), 0), p);
    return chosen;
}

}  // namespace quenlix::pool
