#include "tools/CodonTranslator.h"

#include <array>

namespace quenlix::tools {

namespace {

// The base of each bit, in the order the tables number the bases.
constexpr std::array<char, 4> kBaseOfBit = {'A', 'C', 'G', 'T'};

// The amino acid of a codon of base sets: that of its every reading, or 'X'
// when the readings disagree or a set is empty.
char AminoOfBaseSets(const GeneticCode& code, const unsigned sets[3]) {
    // Zero means that no reading has been seen yet; no amino-acid letter has that value.
    char found = 0;
    for (int first = 0; first < 4; ++first) {
        for (int second = 0; second < 4; ++second) {
            for (int third = 0; third < 4; ++third) {
                if (!(sets[0] >> first & 1) || !(sets[1] >> second & 1) || !(sets[2] >> third & 1)) {
                    continue;
                }
                const char codon[3] = {kBaseOfBit[first], kBaseOfBit[second], kBaseOfBit[third]};
                const char amino = code.aminoAcids[TcagIndex(std::string_view(codon, 3))];
                // In the standard code AAR reads as AAA and AAG, both K, and gives K; AAN meets K
                // at AAA, then N at AAC, and gives X.
                if (found != 0 && found != amino) {
                    return 'X';
                }
                found = amino;
            }
        }
    }
    return found == 0 ? 'X' : found;
}

struct ThreeLetter {
    char one;
    std::string_view three;
};
constexpr std::array<ThreeLetter, 27> kThreeLetterCodes = {{
    {'A', "Ala"}, {'R', "Arg"}, {'N', "Asn"}, {'D', "Asp"}, {'C', "Cys"}, {'Q', "Gln"}, {'E', "Glu"},
    {'G', "Gly"}, {'H', "His"}, {'I', "Ile"}, {'L', "Leu"}, {'K', "Lys"}, {'M', "Met"}, {'F', "Phe"},
    {'P', "Pro"}, {'S', "Ser"}, {'T', "Thr"}, {'W', "Trp"}, {'Y', "Tyr"}, {'V', "Val"}, {'B', "Asx"},
    {'Z', "Glx"}, {'J', "Xle"}, {'U', "Sec"}, {'O', "Pyl"}, {'*', "Ter"}, {'X', "Xaa"},
}};

// The base of a set that holds one base; 0 for any other set.
char OnlyBase(unsigned set) {
    for (int bit = 0; bit < 4; ++bit) {
        if (set == 1u << bit) {
            return kBaseOfBit[bit];
        }
    }
    return 0;
}

}  // namespace

CodonTranslator::CodonTranslator(const GeneticCode& code) {
    for (unsigned index = 0; index < aminoOf_.size(); ++index) {
        const unsigned sets[3] = {index >> 8 & 15, index >> 4 & 15, index & 15};
        aminoOf_[index] = index == 0 ? kNoCode : AminoOfBaseSets(code, sets);
        const char codon[3] = {OnlyBase(sets[0]), OnlyBase(sets[1]), OnlyBase(sets[2])};
        const int tcag = TcagIndex(std::string_view(codon, 3));
        isStart_[index] = tcag >= 0 && code.starts[static_cast<std::size_t>(tcag)] == 'M';
    }
}

void CodonTranslator::TranslateCodons(const char* letters, std::size_t codons, char* out) const {
    for (std::size_t i = 0; i < codons; ++i, letters += 3) {
        out[i] = Translate(letters);
    }
}

std::string_view ThreeLetterCode(char amino) {
    for (const ThreeLetter& entry : kThreeLetterCodes) {
        if (entry.one == amino) {
            return entry.three;
        }
    }
    return "Xaa";
}

}  // namespace quenlix::tools
