#pragma once
// Translates codons into one-letter amino-acid codes after one genetic
// code, as seqkit and Biopython do: upper and lower case alike, U read as T,
// and an IUPAC ambiguity code read as every base it stands for. A codon
// whose every reading gives the same amino acid (or every reading a stop)
// translates to it; any other codon, one with a byte that is no IUPAC code
// among them, translates to 'X'. A codon of three gaps ("---", as aligned
// FASTA holds) is a gap, '-'.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/GeneticCodes.h"

namespace quenlix::tools {

// The bases an IUPAC code stands for, as a set of bits (A 1, C 2, G 4,
// T or U 8); 0 for a byte that stands for none.
inline constexpr std::array<std::uint8_t, 256> kBasesOfCode = [] {
    std::array<std::uint8_t, 256> table{};
    constexpr std::uint8_t A = 1, C = 2, G = 4, T = 8;
    const struct {
        char code;
        std::uint8_t bases;
    } codes[] = {{'A', A},         {'C', C},         {'G', G},         {'T', T},     {'U', T},
                 {'R', A | G},     {'Y', C | T},     {'S', C | G},     {'W', A | T}, {'K', G | T},
                 {'M', A | C},     {'B', C | G | T}, {'D', A | G | T}, {'H', A | C | T},
                 {'V', A | C | G}, {'N', A | C | G | T}};
    for (const auto& entry : codes) {
        table[static_cast<unsigned char>(entry.code)] = entry.bases;
        table[static_cast<unsigned char>(entry.code - 'A' + 'a')] = entry.bases;
    }
    return table;
}();

class CodonTranslator {
public:
    explicit CodonTranslator(const GeneticCode& code);

    char Translate(const char* codon) const {
        const char amino = aminoOf_[Index(codon)];
        return amino != kNoCode ? amino : GapOrUnknown(codon);
    }

    // Whether the codon is one of the code's start codons, letter for letter
    // (either case, U read as T; an ambiguity code is no start codon).
    bool IsStart(const char* codon) const { return isStart_[Index(codon)]; }

    // The one-letter codes of `codons` whole codons; `out` has room for one
    // byte a codon.
    void TranslateCodons(const char* letters, std::size_t codons, char* out) const;

private:
    // The entry of codons none of whose bytes is an IUPAC code: gaps among them.
    static constexpr char kNoCode = 0;

    static unsigned Bases(char letter) { return kBasesOfCode[static_cast<unsigned char>(letter)]; }
    static unsigned Index(const char* codon) {
        return (Bases(codon[0]) << 8) | (Bases(codon[1]) << 4) | Bases(codon[2]);
    }
    static char GapOrUnknown(const char* codon) {
        return codon[0] == '-' && codon[1] == '-' && codon[2] == '-' ? '-' : 'X';
    }

    // Indexed by the base sets of the codon's three letters, four bits each.
    std::array<char, 4096> aminoOf_{};
    std::array<bool, 4096> isStart_{};
};

// The English three-letter code of a one-letter code: "Ala" ... "Val",
// "Ter" for a stop and "Xaa" for 'X', as Biopython's seq3 writes them.
std::string_view ThreeLetterCode(char amino);

}  // namespace quenlix::tools
