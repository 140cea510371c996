#include "pool/recover/BodyDecoding.h"

#include <cstdlib>

namespace quenlix::pool::recover {

namespace {

// Net letters a doubt adds.
int LengthChange(const Doubt& doubt) {
    switch (doubt.kind) {
    case Doubt::Kind::Drop: return -1;
    case Doubt::Kind::Insert: return 1;
    default: return 0;
    }
}

}  // namespace

std::optional<Letters> BodyOf(const ClusterConsensus& consensus, std::size_t length, const OligoTest& isOligo, std::uint64_t mostTries) {
    if (consensus.letters.size() == length && isOligo(consensus.letters)) return consensus.letters;
    const std::size_t n = consensus.doubts.size();
    const int needed = static_cast<int>(length) - static_cast<int>(consensus.letters.size());
    // Every set of `size` doubts in turn, fewest first; a size at which two
    // sets give different oligos decides nothing.
    std::vector<std::size_t> pick;
    std::uint64_t tries = 0;
    for (std::size_t size = 1; size <= n && tries < mostTries; ++size) {
        if (static_cast<std::size_t>(std::abs(needed)) > size) continue;
        pick.assign(size, 0);
        for (std::size_t i = 0; i < size; ++i) pick[i] = i;
        std::optional<Letters> found;
        bool twice = false;
        for (;;) {
            int change = 0;
            bool onePlace = true;  // two doubts of one position never go together
            for (std::size_t i = 0; i < size; ++i) {
                change += LengthChange(consensus.doubts[pick[i]]);
                for (std::size_t j = 0; j < i; ++j) {
                    const Doubt& a = consensus.doubts[pick[i]];
                    const Doubt& b = consensus.doubts[pick[j]];
                    onePlace = onePlace && !(a.position == b.position && a.kind == b.kind);
                }
            }
            if (change == needed && onePlace) {
                if (++tries > mostTries) return std::nullopt;
                Letters letters = WithDoubts(consensus, pick);
                if (letters.size() == length && isOligo(letters)) {
                    if (found && *found != letters) twice = true;
                    found = std::move(letters);
                }
            }
            // The next set of `size` in order.
            std::size_t i = size;
            while (i > 0 && pick[i - 1] == n - size + (i - 1)) --i;
            if (i == 0) break;
            ++pick[i - 1];
            for (std::size_t j = i; j < size; ++j) pick[j] = pick[j - 1] + 1;
        }
        if (twice) return std::nullopt;
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace quenlix::pool::recover
