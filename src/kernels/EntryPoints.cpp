// The block functions: each hands its block to the active kernel set.

#include "kernels/EntryPoints.h"

#include "kernels/KernelSet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlix::kernels {

void EncodeBytes(const std::uint8_t* bytes, std::size_t count, char* letters) {
    ActiveKernels().encode(bytes, count, letters);
}

void DecodeGroups(const char* letters, std::size_t count, std::uint8_t* bytes) {
    ActiveKernels().decode(letters, count, bytes);
}

std::size_t TranscribeBlock(const char* dna, std::size_t count, char* rna) {
    return ActiveKernels().transcribe(dna, count, rna);
}

std::size_t TranslateCodons(const char* letters, std::size_t codons, char* out) {
    return ActiveKernels().translate(letters, codons, out);
}

void CountBytes(const std::uint8_t* bytes, std::size_t count, std::int64_t* counts) {
    ActiveKernels().count(bytes, count, counts);
}

namespace {

std::uint64_t PlainCountOtherThanCode(const char* bytes, std::size_t count) {
    std::uint64_t other = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        other += static_cast<std::uint64_t>((c != 'G') & (c != 'A') & (c != 'T') & (c != 'C'));
    }
    return other;
}

}  // namespace

// SSE2, which every x86-64 processor has: no choice at run time. The
// compiler made the plain loop a range test and a bit test a byte (it did
// not vectorise it), four times the time of decoding the same letters.
std::uint64_t CountOtherThanCode(const char* bytes, std::size_t count) {
#if defined(__SSE2__)
    const __m128i g = _mm_set1_epi8('G'), a = _mm_set1_epi8('A'), t = _mm_set1_epi8('T'), c = _mm_set1_epi8('C');
    const __m128i zero = _mm_setzero_si128();
    // Each byte lane counts the code's letters at its place, up to 255
    // vectors, then the lanes are added into two 64-bit sums.
    constexpr std::size_t kVectorsPerFold = 255;
    __m128i sums = zero;
    std::size_t i = 0;
    while (i + 16 <= count) {
        __m128i lanes = zero;
        for (std::size_t v = 0; v < kVectorsPerFold && i + 16 <= count; ++v, i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i code = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, g), _mm_cmpeq_epi8(x, a)),
                                              _mm_or_si128(_mm_cmpeq_epi8(x, t), _mm_cmpeq_epi8(x, c)));
            lanes = _mm_sub_epi8(lanes, code);  // a match is -1
        }
        sums = _mm_add_epi64(sums, _mm_sad_epu8(lanes, zero));
    }
    const auto letters = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    return (i - letters) + PlainCountOtherThanCode(bytes + i, count - i);
#else
    return PlainCountOtherThanCode(bytes, count);
#endif
}

}  // namespace quenlix::kernels
