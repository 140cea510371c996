#include "cli/PrimerGuess.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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
    for (char& c : out) {
        const char upper = static_cast<char>(c & ~0x20);
        c = upper == 'A' ? 'T' : upper == 'T' ? 'A' : upper == 'C' ? 'G' : upper == 'G' ? 'C' : 'N';
    }
    return out;
}

std::string UpperKey(const std::string& read) {
    std::string key = read.substr(0, kKeyLetters);
    for (char& c : key) c = static_cast<char>(c & ~0x20);
    return key;
}

// The noisy reads' k-mers: 10 letters, free of errors in a third of the
// reads at 10 % errors; 4^10 of them, so that the bodies' letters in the
// sample come up by chance less than once each.
constexpr int kKmer = 10;
constexpr std::uint32_t kKmerMask = (std::uint32_t{1} << (2 * kKmer)) - 1;
// Letters at each end of a read searched: the longest adapter letters
// before a primer (20 in the reads simulate makes) and a long primer.
constexpr std::size_t kEndLetters = 100;
// A primer's k-mers come up in a third of the reads or more; one oligo's
// body in its own reads only. The least a primer's first k-mer must come
// up in, as a share of the reads.
constexpr double kLeastKmerShare = 0.1;
// The chain grows while the next k-mer comes up at least this share as
// often as the last it took: along a primer the counts change little from
// one k-mer to the next (a letter in a run errs more, about one k-mer in
// eight fewer), while adapter letters come before some reads only (three
// in ten where simulate puts them), and the bodies' first letters are
// split between the four.
constexpr double kChainShare = 0.6;
// Two primers that share letters (their ends often do) branch where they
// part: each way then comes up in about half the reads of the shared
// letters, and goes on as a primer does for more than a few letters,
// which the bodies' letters, split again at every letter, do not.
constexpr double kBranchShare = 0.3;
constexpr std::size_t kBranchLetters = 6;

std::optional<std::uint32_t> KmerAt(std::string_view letters, std::size_t at) {
    std::uint32_t kmer = 0;
    for (std::size_t i = at; i < at + kKmer; ++i) {
        const int code = CodeOf(letters[i]);
        if (code < 0) return std::nullopt;
        kmer = (kmer << 2) | static_cast<std::uint32_t>(code);
    }
    return kmer;
}

// How many reads hold each k-mer among their first kEndLetters letters
// read inwards (a read's end read as its reverse complement).
std::vector<std::uint32_t> CountEndKmers(const std::vector<std::string>& reads) {
    std::vector<std::uint32_t> counts(std::size_t{1} << (2 * kKmer), 0);
    std::vector<std::uint32_t> seen;
    for (const std::string& read : reads) {
        // Half a read at most: a read's letters are counted at one end only.
        const std::size_t letters = std::min(kEndLetters, read.size() / 2);
        if (letters < kKmer) continue;
        const std::string ends[] = {read.substr(0, letters), ReverseComplement(read.substr(read.size() - letters))};
        for (const std::string& end : ends) {
            seen.clear();
            for (std::size_t i = 0; i + kKmer <= end.size(); ++i) {
                if (const auto kmer = KmerAt(end, i)) seen.push_back(*kmer);
            }
            // Each k-mer once a read end, however often it repeats there.
            std::sort(seen.begin(), seen.end());
            seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
            for (const std::uint32_t kmer : seen) ++counts[kmer];
        }
    }
    return counts;
}

std::string LettersOfKmer(std::uint32_t kmer) {
    std::string letters(kKmer, 'A');
    for (int i = kKmer - 1; i >= 0; --i, kmer >>= 2) letters[static_cast<std::size_t>(i)] = "ACGT"[kmer & 3];
    return letters;
}

// The next k-mers of `at` one letter on (to the right, or to the left),
// the most common first.
std::array<std::pair<std::uint32_t, std::uint32_t>, 4> NextKmers(std::uint32_t at, bool right, const std::vector<std::uint32_t>& counts) {
    std::array<std::pair<std::uint32_t, std::uint32_t>, 4> next;  // count, k-mer
    for (std::uint32_t letter = 0; letter < 4; ++letter) {
        const std::uint32_t kmer = right ? ((at << 2) | letter) & kKmerMask : (at >> 2) | (letter << (2 * kKmer - 2));
        next[letter] = {counts[kmer], kmer};
    }
    std::sort(next.begin(), next.end(), std::greater<>());
    return next;
}

char NewLetter(std::uint32_t kmer, bool right) { return "ACGT"[right ? kmer & 3 : kmer >> (2 * kKmer - 2)]; }

// The chains of letters grown one way from `chain`, whose k-mer at that
// end is `at`: one, or two where two primers that share these letters
// part. A chain takes no k-mer twice (a loop of k-mers would grow it
// without end).
bool Holds(const std::string& chain, std::uint32_t kmer) {
    for (std::size_t i = 0; i + kKmer <= chain.size(); ++i) {
        if (KmerAt(chain, i) == kmer) return true;
    }
    return false;
}

std::vector<std::string> Grow(std::string chain, std::uint32_t at, bool right, const std::vector<std::uint32_t>& counts,
                              int branches = 1) {
    while (chain.size() < kLongestPrimer) {
        const auto next = NextKmers(at, right, counts);
        const double here = counts[at];
        if (next[0].first >= kChainShare * here && !Holds(chain, next[0].second)) {
            at = next[0].second;
            chain = right ? chain + NewLetter(at, true) : NewLetter(at, false) + chain;
            continue;
        }
        if (branches > 0 && next[1].first >= kBranchShare * here && next[0].first + next[1].first >= kChainShare * here) {
            std::vector<std::string> parted;
            for (int way = 0; way < 2; ++way) {
                const std::uint32_t kmer = next[static_cast<std::size_t>(way)].second;
                if (Holds(chain, kmer)) break;
                const std::string start = right ? chain + NewLetter(kmer, true) : NewLetter(kmer, false) + chain;
                std::vector<std::string> grown = Grow(start, kmer, right, counts, 0);
                if (grown.front().size() < start.size() + kBranchLetters) break;
                parted.push_back(grown.front());
            }
            if (parted.size() == 2) return parted;
        }
        break;
    }
    return {chain};
}

// The primers that the chain of k-mers from `first` grows into: one, or
// two that share letters.
std::vector<std::string> ChainsFrom(std::uint32_t first, const std::vector<std::uint32_t>& counts) {
    std::vector<std::string> chains;
    for (const std::string& left : Grow(LettersOfKmer(first), first, false, counts)) {
        const std::uint32_t end = *KmerAt(left, left.size() - kKmer);
        for (const std::string& whole : Grow(left, end, true, counts)) chains.push_back(whole);
    }
    return chains;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> PrimerGuess::SharedAtTheEnds() const {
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

std::optional<std::pair<std::string, std::string>> PrimerGuess::CommonKmersAtTheEnds() const {
    const std::vector<std::uint32_t> counts = CountEndKmers(sample_);
    std::vector<std::uint8_t> taken(counts.size(), 0);
    const double least = std::max(8.0, kLeastKmerShare * static_cast<double>(sample_.size()));
    std::vector<std::string> primers;
    double firstCount = 0;
    while (primers.size() < 2) {
        std::uint32_t first = 0;
        for (std::uint32_t kmer = 0; kmer < counts.size(); ++kmer) {
            if (!taken[kmer] && counts[kmer] > counts[first]) first = kmer;
        }
        // Each read holds both primers, one at either end: the second comes
        // up about as often as the first.
        if (taken[first] || counts[first] < least || counts[first] < kChainShare * firstCount) return std::nullopt;
        if (primers.empty()) firstCount = counts[first];
        const std::size_t before = primers.size();
        for (std::string& primer : ChainsFrom(first, counts)) {
            // A chain that runs into a primer found already is that primer
            // with letters of the bodies after it, not another (two that
            // part from one chain share letters by right).
            for (std::size_t p = 0; p < before; ++p) {
                const std::string& found = primers[p];
                for (std::size_t i = 0; i + kKmer <= primer.size(); ++i) {
                    if (Holds(found, *KmerAt(primer, i))) return std::nullopt;
                }
            }
            primers.push_back(std::move(primer));
        }
        // A primer's k-mers off by a letter here and there come up too,
        // far less often: the next primer is looked for beyond them.
        for (const std::string& primer : primers) {
            for (std::size_t i = 0; i + kKmer <= primer.size(); ++i) {
                const std::uint32_t kmer = *KmerAt(primer, i);
                for (int place = 0; place < kKmer; ++place) {
                    for (std::uint32_t letter = 0; letter < 4; ++letter) {
                        taken[(kmer & ~(std::uint32_t{3} << (2 * place))) | (letter << (2 * place))] = 1;
                    }
                }
            }
        }
    }
    if (primers.size() != 2) return std::nullopt;
    for (const std::string& primer : primers) {
        if (primer.size() < kShortestPrimer) return std::nullopt;
    }
    return std::make_pair(primers[0], primers[1]);
}

std::optional<std::pair<std::string, std::string>> PrimerGuess::InRecordedOrder(const std::pair<std::string, std::string>& guess,
                                                                                 int forwardLength, int reverseLength) {
    const auto fits = [&](const std::string& forward, const std::string& reverse) {
        return static_cast<int>(forward.size()) == forwardLength && static_cast<int>(reverse.size()) == reverseLength;
    };
    if (fits(guess.first, guess.second) || !fits(guess.second, guess.first)) return std::nullopt;
    return std::make_pair(guess.second, guess.first);
}

std::optional<std::pair<std::string, std::string>> PrimerGuess::Guess() const {
    if (auto exact = SharedAtTheEnds()) return exact;
    return CommonKmersAtTheEnds();
}

}  // namespace quenlix::cli
