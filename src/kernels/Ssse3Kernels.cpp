// The kernel set for processors with SSSE3: byte shuffles over 16 bytes at
// a time look up letters, values and complements by a byte's low half.

#include "kernels/Implementations.h"
#include "kernels/X86Blocks.h"

namespace quenlix::kernels {

namespace {

using namespace x86;

// 16 bytes to 64 letters: the letters of each byte's upper and lower half
// are looked up, then interleaved into the four letters of every byte.
QUENLIX_TARGET_SSSE3 void EncodeSsse3(const std::uint8_t* bytes, std::size_t count, char* letters) {
    const __m128i upperPair = _mm_load_si128(AsVector(kLetterOfUpperPair));
    const __m128i lowerPair = _mm_load_si128(AsVector(kLetterOfLowerPair));
    const __m128i lowHalf = _mm_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(in, 4), lowHalf);
        const __m128i low = _mm_and_si128(in, lowHalf);
        const __m128i l0 = _mm_shuffle_epi8(upperPair, high);
        const __m128i l1 = _mm_shuffle_epi8(lowerPair, high);
        const __m128i l2 = _mm_shuffle_epi8(upperPair, low);
        const __m128i l3 = _mm_shuffle_epi8(lowerPair, low);
        const __m128i first01 = _mm_unpacklo_epi8(l0, l1);
        const __m128i last01 = _mm_unpackhi_epi8(l0, l1);
        const __m128i first23 = _mm_unpacklo_epi8(l2, l3);
        const __m128i last23 = _mm_unpackhi_epi8(l2, l3);
        auto* out = reinterpret_cast<__m128i*>(letters + 4 * i);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(first01, first23));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(first01, first23));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(last01, last23));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(last01, last23));
    }
    EncodeTail(bytes + i, count - i, letters + 4 * i);
}

// The values of 16 positions (four groups) with the rule for positions
// without a letter applied: each takes the value of the last earlier letter
// of its group, 0 when none. Two masked shifts within each 32-bit group
// carry values forward by one and then by two positions.
QUENLIX_TARGET_SSSE3 __m128i GroupValues(__m128i text) {
    const __m128i low = _mm_and_si128(text, _mm_set1_epi8(0x0F));
    __m128i known = _mm_cmpeq_epi8(text, _mm_shuffle_epi8(_mm_load_si128(AsVector(kLetterOfLowHalf)), low));
    __m128i value = _mm_and_si128(known, _mm_shuffle_epi8(_mm_load_si128(AsVector(kValueOfLowHalf)), low));
    value = _mm_or_si128(value, _mm_andnot_si128(known, _mm_slli_epi32(value, 8)));
    known = _mm_or_si128(known, _mm_slli_epi32(known, 8));
    return _mm_or_si128(value, _mm_andnot_si128(known, _mm_slli_epi32(value, 16)));
}

// Four values of two bits each to the byte of their group, in the low byte
// of each 32-bit group.
QUENLIX_TARGET_SSSE3 __m128i GroupBytes(__m128i values) {
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi16(0x0104));  // 4 x first + second
    return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010010));                 // 16 x first pair + second
}

QUENLIX_TARGET_SSSE3 void DecodeSsse3(const char* letters, std::size_t count, std::uint8_t* bytes) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(letters + 4 * i);
        const __m128i g0 = GroupBytes(GroupValues(_mm_loadu_si128(in + 0)));
        const __m128i g1 = GroupBytes(GroupValues(_mm_loadu_si128(in + 1)));
        const __m128i g2 = GroupBytes(GroupValues(_mm_loadu_si128(in + 2)));
        const __m128i g3 = GroupBytes(GroupValues(_mm_loadu_si128(in + 3)));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_packs_epi32(g2, g3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), packed);
    }
    DecodeTail(letters + 4 * i, count - i, bytes + i);
}

QUENLIX_TARGET_SSSE3 std::size_t TranscribeSsse3(const char* dna, std::size_t count, char* rna) {
    const __m128i letterOf = _mm_load_si128(AsVector(kLetterOfLowHalf));
    const __m128i rnaOf = _mm_load_si128(AsVector(kRnaOfLowHalf));
    std::size_t end = 0;
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dna + i));
        const __m128i low = _mm_and_si128(text, _mm_set1_epi8(0x0F));
        const __m128i isLetter = _mm_cmpeq_epi8(text, _mm_shuffle_epi8(letterOf, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rna + i),
                         _mm_and_si128(isLetter, _mm_shuffle_epi8(rnaOf, low)));
        end = EndOfLastLetter(static_cast<unsigned>(_mm_movemask_epi8(isLetter)), i, end);
    }
    return TranscribeTail(dna, i, count, rna, end);
}

QUENLIX_TARGET_SSSE3 std::size_t TranslateSsse3(const char* letters, std::size_t codons, char* out) {
    return TranslateCodonsX86(letters, codons, out);
}

}  // namespace

bool ProcessorRunsSsse3() {
    return __builtin_cpu_supports("ssse3");
}

const KernelSet kSsse3Set = {"ssse3", EncodeSsse3, DecodeSsse3, TranscribeSsse3, TranslateSsse3,
                             CountBytesInterleaved};

}  // namespace quenlix::kernels
