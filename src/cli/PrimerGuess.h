#pragma once
// Primers found from the reads themselves, for a recover run that was not
// told them: primed reads of one strand all begin with the same letters
// (the forward primer, or the reverse one for reads of the other strand)
// and end with the same letters. The first reads are kept as a sample;
// the guess is the letters that nearly all reads of the largest group
// share at their start, and the reverse complement of those they share at
// their end. The bodies, scrambled, share nothing beyond chance, so the
// shared letters stop where the primers end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlix::cli {

class PrimerGuess {
public:
    static constexpr std::size_t kSampleReads = 4096;
    static constexpr std::size_t kShortestPrimer = 12;

    void Offer(std::string_view read) {
        if (sample_.size() < kSampleReads) sample_.emplace_back(read);
    }
    // FWD and REV as --primers takes them, or none when the reads show no
    // primers. Either order recovers: recover reads both strands.
    std::optional<std::pair<std::string, std::string>> Guess() const;

private:
    std::vector<std::string> sample_;
};

}  // namespace quenlix::cli
