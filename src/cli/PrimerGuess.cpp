#include "cli/PrimerGuess.h"

#include <algorithm>
#include <array>
#include <map>

namespace quenlix::cli {

namespace {

// Reads of one group share their first kKeyLetters letters; a chance share
// among scrambled bodies is one in 65536.
constexpr std::size_t kKeyLetters = 8;
// The group must hold this share of the sample, and the letters shared
// this share of the group, so that reading errors do not cut a primer
// short and chance does not lengthen it.
constexpr double kGroupShare = 0.2;
constexpr double kLetterShare = 0.8;
constexpr std::size_t kLongestPrimer = 255;

int CodeOf(char letter) {
    switch (letter | 0x20) {
    case 'a': return 0;
    case 'c': return 1;
    case 'g': return 2;
    case 't': return 3;
    default: return -1;
    }
}

// The letters that at least kLetterShare of `reads` have at each place
// from their start (or from their end, read backwards), as far as they go.
std::string SharedLetters(const std::vector<const std::string*>& reads, bool fromEnd) {
    std::string shared;
    for (std::size_t i = 0; i < kLongestPrimer; ++i) {
        std::array<std::size_t, 4> counts{};
        for (const std::string* read : reads) {
            if (read->size() <= i) continue;
            const int code = CodeOf(fromEnd ? (*read)[read->size() - 1 - i] : (*read)[i]);
            if (code >= 0) ++counts[static_cast<std::size_t>(code)];
        }
        const auto most = std::max_element(counts.begin(), counts.end());
        if (static_cast<double>(*most) < kLetterShare * static_cast<double>(reads.size())) break;
        shared += "ACGT"[most - counts.begin()];
    }
    if (fromEnd) std::reverse(shared.begin(), shared.end());
    return shared;
}

std::string ReverseComplement(const std::string& letters) {
    std::string out(letters.rbegin(), letters.rend());
    for (char& c : out) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
    return out;
}

std::string UpperKey(const std::string& read) {
    std::string key = read.substr(0, kKeyLetters);
    for (char& c : key) c = static_cast<char>(c & ~0x20);
    return key;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> PrimerGuess::Guess() const {
    std::map<std::string, std::vector<const std::string*>> groups;
    for (const std::string& read : sample_) {
        if (read.size() >= 2 * kShortestPrimer) groups[UpperKey(read)].push_back(&read);
    }
    const auto largest = std::max_element(groups.begin(), groups.end(),
                                          [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    if (largest == groups.end() ||
        static_cast<double>(largest->second.size()) < kGroupShare * static_cast<double>(sample_.size())) {
        return std::nullopt;
    }
    const std::string lead = SharedLetters(largest->second, false);
    const std::string trail = SharedLetters(largest->second, true);
    if (lead.size() < kShortestPrimer || trail.size() < kShortestPrimer) return std::nullopt;
    return std::make_pair(lead, ReverseComplement(trail));
}

}  // namespace quenlix::cli
