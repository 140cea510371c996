#include "pool/recover/SeedElection.h"

#include <algorithm>

namespace quenlix::pool::recover {

namespace {

// Below this many votes one core sorts them faster than several share them.
constexpr std::size_t kVotesShared = 1 << 16;

// The votes of whole addresses, sorted, counted run by run.
void ElectSorted(std::uint32_t* begin, std::uint32_t* end, std::uint32_t leastVotes, const std::vector<bool>* settled,
                 std::vector<std::uint32_t>& bestVotes, std::vector<std::int16_t>& seedOf) {
    std::sort(begin, end);
    for (std::uint32_t* i = begin; i < end;) {
        std::uint32_t* j = i;
        while (j < end && *j == *i) ++j;
        const auto address = static_cast<std::size_t>(*i >> 8);
        const auto count = static_cast<std::uint32_t>(j - i);
        if (count >= leastVotes && count > bestVotes[address] && !(settled && (*settled)[address])) {
            bestVotes[address] = count;
            seedOf[address] = static_cast<std::int16_t>(*i & 0xFF);
        }
        i = j;
    }
}

}  // namespace

void ElectSeeds(std::vector<std::uint32_t>& votes, std::uint32_t leastVotes, const std::vector<bool>* settled,
                std::vector<std::uint32_t>& bestVotes, std::vector<std::int16_t>& seedOf, const Cores& cores) {
    if (votes.size() < kVotesShared || cores.Threads() < 2) {
        ElectSorted(votes.data(), votes.data() + votes.size(), leastVotes, settled, bestVotes, seedOf);
        return;
    }
    // Parts of equal spans of addresses, a few per core so that an uneven
    // part holds nobody up; the votes laid out part after part.
    const auto [low, high] = std::minmax_element(votes.begin(), votes.end());
    const std::uint64_t first = *low >> 8, span = (*high >> 8) - first + 1;
    const std::size_t parts = std::min<std::size_t>(4 * cores.Threads(), static_cast<std::size_t>(span));
    auto partOf = [&](std::uint32_t code) { return static_cast<std::size_t>(((code >> 8) - first) * parts / span); };
    std::vector<std::size_t> start(parts + 1, 0);
    for (const std::uint32_t code : votes) ++start[partOf(code) + 1];
    for (std::size_t p = 0; p < parts; ++p) start[p + 1] += start[p];
    std::vector<std::uint32_t> laidOut(votes.size());
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (const std::uint32_t code : votes) laidOut[next[partOf(code)]++] = code;
    }
    cores.ForEach(parts, [&](std::size_t p) {
        ElectSorted(laidOut.data() + start[p], laidOut.data() + start[p + 1], leastVotes, settled, bestVotes, seedOf);
    });
    votes.swap(laidOut);
}

}  // namespace quenlix::pool::recover
