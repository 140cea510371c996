#pragma once
// Primers found from the reads themselves, for a recover run that was not
// told them: primed reads of one strand all begin with the same letters
// (the forward primer, or the reverse one for reads of the other strand)
// and end with the same letters. The first reads are kept as a sample.
//
// Reads with few errors: the guess is the letters that nearly all reads
// of the largest group share at their start, and the reverse complement of
// those they share at their end. The bodies, scrambled, share nothing
// beyond chance, so the shared letters stop where the primers end.
//
// Noisy reads (nanopore, 10 % errors) seldom share even their first eight
// letters, and adapter letters may come before the primer: there the
// k-mers of every read's first letters, and of the reverse complement of
// its last ones, are counted. Each primer then lies at the start of every
// read one way round or the other, so its k-mers come up in a good share
// of the reads, free of errors, where a body's come up only in its own
// oligo's reads. Each primer is the chain of k-mers, overlapping by all
// but a letter, grown from the most common one as long as the next is
// nearly as common: adapter letters come before only some reads, and the
// bodies' first letters vary from oligo to oligo, so the chain stops at
// the primer's ends.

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
    // The guess the other way round where the header's recorded primer
    // lengths (forward, reverse) fit that order and not the one guessed
    // (the check of a read is stronger with the primers the writer
    // screened with in their places); none otherwise.
    static std::optional<std::pair<std::string, std::string>> InRecordedOrder(const std::pair<std::string, std::string>& guess,
                                                                               int forwardLength, int reverseLength);

private:
    std::optional<std::pair<std::string, std::string>> SharedAtTheEnds() const;
    std::optional<std::pair<std::string, std::string>> CommonKmersAtTheEnds() const;
    std::vector<std::string> sample_;
};

}  // namespace quenlix::cli
