#include "tools/ReverseComplement.h"

namespace quenlix::tools {

std::array<char, 256> MakeComplementTable(NucleicAcid acid) {
    std::array<char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<char>(byte);
    }
    const char pairs[][2] = {{'A', acid == NucleicAcid::Dna ? 'T' : 'U'},
                             {'T', 'A'}, {'U', 'A'}, {'C', 'G'}, {'G', 'C'}, {'R', 'Y'}, {'Y', 'R'},
                             {'K', 'M'}, {'M', 'K'}, {'B', 'V'}, {'V', 'B'}, {'D', 'H'}, {'H', 'D'},
                             {'S', 'S'}, {'W', 'W'}, {'N', 'N'}};
    for (const auto& pair : pairs) {
        table[static_cast<unsigned char>(pair[0])] = pair[1];
        table[static_cast<unsigned char>(pair[0] - 'A' + 'a')] = static_cast<char>(pair[1] - 'A' + 'a');
    }
    return table;
}

void ReverseComplementBlock(const char* in, std::size_t count, char* out, const std::array<char, 256>& complement) {
    const char* from = in + count;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = complement[static_cast<unsigned char>(*--from)];
    }
}

}  // namespace quenlix::tools
