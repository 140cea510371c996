/*
 * Turns a letter string that may hold errors into one of the wanted length that passes the
 * caller's oligo test. BodyOf works from a consensus and its listed doubts, trying small sets of
 * doubts before larger ones within a budget of tries. OneEditFrom needs no doubts and tries single
 * edits at all positions. Both return nothing when two different strings pass at the same level,
 * since the test alone cannot choose between them.
 */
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
    if (consensus.Length() == length) {
        // A consensus that already passes is taken as it stands, before any doubt is applied and
        // without using up a try.
        Letters letters = consensus.Unpacked();
        if (isOligo(letters)) return letters;
    }
    const std::size_t n = consensus.doubts.size();
    const int needed = static_cast<int>(length) - static_cast<int>(consensus.Length());
    // Every set of `size` doubts in turn, fewest first; a size at which two
    // sets give different oligos decides nothing.
    std::vector<std::size_t> pick;
    std::uint64_t tries = 0;
    for (std::size_t size = 1; size <= n && tries < mostTries; ++size) {
        // Each doubt shifts the length by at most one, so a consensus of 98 letters for a length
        // of 100 needs at least two.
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
                // Only sets with the right net length count as tries. Running out midway discards
                // even a string already found, because an untested set of this size might give a
                // different one.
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
            // With n = 4 and size = 2, {0,3} has its last index at its limit, so the first moves
            // up and {1,2} follows; {2,3} ends the size.
            if (i == 0) break;
            ++pick[i - 1];
            for (std::size_t j = i; j < size; ++j) pick[j] = pick[j - 1] + 1;
        }
        if (twice) return std::nullopt;
        if (found) return found;
    }
    return std::nullopt;
}

std::optional<Letters> OneEditFrom(const Letters& letters, std::size_t length, const OligoTest& isOligo) {
    std::optional<Letters> found;
    bool twice = false;
    auto consider = [&](Letters candidate) {
        if (!isOligo(candidate)) return;
        // Once set, this stays set, though later candidates still overwrite the one found.
        if (found && *found != candidate) twice = true;
        found = std::move(candidate);
    };
    const std::size_t n = letters.size();
    if (n == length) {
        for (std::size_t i = 0; i < n && !twice; ++i) {
            for (std::uint8_t change = 1; change < 4; ++change) {
                Letters candidate = letters;
                // Adding 1 to 3 modulo 4 gives the three other letters: 2 becomes 3, 0 and 1.
                candidate[i] = static_cast<std::uint8_t>((letters[i] + change) & 3);
                consider(std::move(candidate));
            }
        }
    } else if (n == length + 1) {
        for (std::size_t i = 0; i < n && !twice; ++i) {
            if (i > 0 && letters[i] == letters[i - 1]) continue;  // the same string as dropping the letter before
            Letters candidate = letters;
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i));
            consider(std::move(candidate));
        }
    } else if (n + 1 == length) {
        // Position n is included so that a letter can also be added at the end.
        for (std::size_t i = 0; i <= n && !twice; ++i) {
            for (std::uint8_t letter = 0; letter < 4; ++letter) {
                if (i > 0 && letters[i - 1] == letter) continue;  // the same string as adding it one later
                Letters candidate = letters;
                candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(i), letter);
                consider(std::move(candidate));
            }
        }
    }
    if (twice) return std::nullopt;
    return found;
}

}  // namespace quenlix::pool::recover
