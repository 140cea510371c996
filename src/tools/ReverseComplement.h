#pragma once
// The reverse complement of nucleotide letters, IUPAC codes included and
// case kept: A-T (A-U for RNA), C-G, R-Y, K-M, B-V, D-H; S, W and N are
// their own complements, and every other byte stays as it is.

#include <array>
#include <cstddef>

namespace quenlix::tools {

enum class NucleicAcid { Dna, Rna };

// The complement of each byte; T and U both pair with A, whose complement
// is T for DNA and U for RNA.
std::array<char, 256> MakeComplementTable(NucleicAcid acid);

inline const std::array<char, 256>& ComplementTable(NucleicAcid acid) {
    static const std::array<char, 256> dna = MakeComplementTable(NucleicAcid::Dna);
    static const std::array<char, 256> rna = MakeComplementTable(NucleicAcid::Rna);
    return acid == NucleicAcid::Dna ? dna : rna;
}

// out[i] = complement of in[count - 1 - i]; `in` and `out` do not overlap.
void ReverseComplementBlock(const char* in, std::size_t count, char* out, const std::array<char, 256>& complement);

}  // namespace quenlix::tools
