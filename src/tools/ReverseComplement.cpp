#include "tools/ReverseComplement.h"

#include <string_view>

#include "kernels/KernelSet.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUENLIX_REVCOMP_SSSE3 1
#endif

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

namespace {

void ReverseComplementPlain(const char* in, std::size_t count, char* out, const std::array<char, 256>& complement) {
    const char* from = in + count;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = complement[static_cast<unsigned char>(*--from)];
    }
}

#ifdef QUENLIX_REVCOMP_SSSE3
// Sixteen letters at a time while all of them are A, C, G, T, U or N in
// either case: these six differ in their low four bits, so one byte shuffle
// on those bits gives the upper-case complement, and the case bit is put
// back. Any other block, and the last few letters, go through the table.
__attribute__((target("ssse3"))) void ReverseComplementSsse3(const char* in, std::size_t count, char* out,
                                                              const std::array<char, 256>& complement) {
    const char a = complement['A'];  // T for DNA, U for RNA
    const __m128i byLowBits = _mm_setr_epi8(0, a, 0, 'G', 'A', 'A', 0, 'C', 0, 0, 0, 0, 0, 0, 'N', 0);
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i lowBits = _mm_set1_epi8(0x0F);
    const __m128i upper = _mm_set1_epi8(static_cast<char>(0xDF));
    std::size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const char* from = in + count - done - 16;
        const __m128i text = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), reverse);
        const __m128i folded = _mm_and_si128(text, upper);
        const __m128i known = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('A')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('C'))),
                         _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('G')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('T')))),
            _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('U')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('N'))));
        if (_mm_movemask_epi8(known) != 0xFFFF) {
            ReverseComplementPlain(from, 16, out + done, complement);
            continue;
        }
        const __m128i paired = _mm_shuffle_epi8(byLowBits, _mm_and_si128(text, lowBits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_or_si128(paired, _mm_and_si128(text, caseBit)));
    }
    ReverseComplementPlain(in, count - done, out + done, complement);
}
#endif

using Kernel = void (*)(const char*, std::size_t, char*, const std::array<char, 256>&);

// Chosen once: the vector form where the processor has it, unless the
// kernel set in use is the plain reference (QUENLIX_KERNEL=plain).
Kernel ChooseKernel() {
#ifdef QUENLIX_REVCOMP_SSSE3
    if (kernels::ActiveKernelName() != "plain" && __builtin_cpu_supports("ssse3")) {
        return ReverseComplementSsse3;
    }
#endif
    return ReverseComplementPlain;
}

}  // namespace

void ReverseComplementBlock(const char* in, std::size_t count, char* out, const std::array<char, 256>& complement) {
    static const Kernel kernel = ChooseKernel();
    kernel(in, count, out, complement);
}

}  // namespace quenlix::tools
