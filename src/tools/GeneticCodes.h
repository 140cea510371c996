#pragma once
// The genetic codes of the NCBI taxonomy, numbered as NCBI numbers them
// (1 the standard code, 2 vertebrate mitochondria, ...), in the compact
// form NCBI publishes: the 64 amino-acid letters and the start line, with
// the codons in TCAG order (TTT, TTC, TTA, TTG, TCT, ..., GGG).

#include <span>
#include <string_view>

namespace quenlix::tools {

struct GeneticCode {
    int id;
    std::string_view name;
    std::string_view aminoAcids;  // 64 one-letter codes, '*' for stop
    std::string_view starts;      // 64 marks: 'M' start, '*' stop, '-' neither
};

// Every code NCBI defines, in the order of their numbers.
std::span<const GeneticCode> GeneticCodes();

// The code numbered `id`, or nullptr where NCBI defines none (7, 8, 17-20).
const GeneticCode* FindGeneticCode(int id);

// Whether a codon of the code is both a stop and an amino acid (NCBI marks
// it '*' in the start line and gives it an amino acid, as in codes 27, 28
// and 31): there a translation cannot know where a stop is.
bool HasStopsThatAlsoCode(const GeneticCode& code);

// The index of a codon of the letters T, C, A, G (upper case) in the TCAG
// order of the tables, or -1 for any other letter.
int TcagIndex(std::string_view codon);

}  // namespace quenlix::tools
