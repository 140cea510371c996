#include "pool/HeaderChoice.h"

#include <algorithm>
#include <cstring>

#include "pool/PoolLayout.h"

namespace quenlix::pool {

namespace {

// The most header bytes looked for: a name of 255 bytes and room to spare.
constexpr int kMostHeaderBytes = 2 * 1024;
// Combinations of candidates tried for one piece count.
constexpr int kMostTries = 256;

// The candidates of piece j over its copies, the same payload's reads
// added up, best supported first.
std::vector<HeaderCandidate> CandidatesOf(const HeaderReadsByAddress& reads, int pieces, int j) {
    std::vector<HeaderCandidate> merged;
    for (int copy = 0; copy < kHeaderCopies; ++copy) {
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

}  // namespace

ChosenHeader ChooseHeader(const HeaderReadsByAddress& reads, int payloadBytes,
                          const std::function<bool(const std::vector<std::uint8_t>&)>& consistent) {
    const auto p = static_cast<std::size_t>(payloadBytes);
    struct Option {
        int pieces;
        std::vector<std::vector<HeaderCandidate>> lists;
        int missing = -1;
    };
    std::vector<Option> options;
    for (int pieces = 1; pieces * payloadBytes <= kMostHeaderBytes; ++pieces) {
        std::vector<HeaderCandidate> first = CandidatesOf(reads, pieces, 0);
        std::erase_if(first, [&](const HeaderCandidate& c) {
            return HeaderOligoCount(HeaderBytesLength(c.payload.data()), payloadBytes) != pieces;
        });
        if (first.empty()) continue;
        Option option{pieces, {std::move(first)}};
        for (int j = 1; j < pieces; ++j) {
            option.lists.push_back(CandidatesOf(reads, pieces, j));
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
    if (options.empty()) return chosen;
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
