#pragma once
// Bit masks over a block of up to 64 letters, for the synthesis check's
// block loop: which letters start a new run, which are G or C, which are
// one of the code's four letters. Bit i stands for letter i.
//
// The block comes with the letter before it: `block[0]` is that letter (or
// a byte no letter equals, such as 0, where no run is open) and the
// letters are `block[1..count]`; `block` holds 80 bytes, the ones after the
// letters zero. The SSE2 form (every x86-64 processor has SSE2, so it needs
// no choice at run time) and the plain form give the same masks; the plain
// one is the reference and the form on other processors.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quenlix::pool {

inline constexpr std::size_t kBlockLetters = 64;
inline constexpr std::size_t kBlockBytes = 80;

struct LetterMasks {
    std::uint64_t runStarts = 0;  // the letter differs from the one before
    std::uint64_t gc = 0;         // G or C
    std::uint64_t code = 0;       // A, C, G or T
};

inline std::uint64_t LowBits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

inline LetterMasks PlainLetterMasks(const char* block, std::size_t count) {
    LetterMasks masks;
    for (std::size_t i = 0; i < count; ++i) {
        const char letter = block[i + 1];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (letter != block[i]) masks.runStarts |= bit;
        if (letter == 'G' || letter == 'C') masks.gc |= bit;
        if (letter == 'G' || letter == 'C' || letter == 'A' || letter == 'T') masks.code |= bit;
    }
    return masks;
}

#if defined(__SSE2__)
inline LetterMasks Sse2LetterMasks(const char* block, std::size_t count) {
    const __m128i g = _mm_set1_epi8('G'), c = _mm_set1_epi8('C'), a = _mm_set1_epi8('A'), t = _mm_set1_epi8('T');
    LetterMasks masks;
    for (int part = 0; part < 4; ++part) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part + 1));
        const __m128i gc = _mm_or_si128(_mm_cmpeq_epi8(letters, g), _mm_cmpeq_epi8(letters, c));
        const __m128i code = _mm_or_si128(gc, _mm_or_si128(_mm_cmpeq_epi8(letters, a), _mm_cmpeq_epi8(letters, t)));
        const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(letters, before)));
        const int shift = 16 * part;
        masks.runStarts |= std::uint64_t{~same & 0xFFFFu} << shift;
        masks.gc |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(gc))} << shift;
        masks.code |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(code))} << shift;
    }
    const std::uint64_t valid = LowBits(count);
    masks.runStarts &= valid;
    masks.gc &= valid;
    masks.code &= valid;
    return masks;
}

// The masks of 64 letters read where they lie, `before` the letter before
// them (or 0): no copy into a block of its own.
inline LetterMasks Sse2FullMasks(const char* letters64, char before) {
    const __m128i g = _mm_set1_epi8('G'), c = _mm_set1_epi8('C'), a = _mm_set1_epi8('A'), t = _mm_set1_epi8('T');
    LetterMasks masks;
    __m128i previous = _mm_cvtsi32_si128(static_cast<unsigned char>(before));
    for (int part = 0; part < 4; ++part) {
        const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters64 + 16 * part));
        // The sixteen letters before these: the last of the part before, then these but their last.
        const __m128i shifted = _mm_or_si128(_mm_slli_si128(letters, 1), previous);
        previous = _mm_srli_si128(letters, 15);
        const __m128i gc = _mm_or_si128(_mm_cmpeq_epi8(letters, g), _mm_cmpeq_epi8(letters, c));
        const __m128i code = _mm_or_si128(gc, _mm_or_si128(_mm_cmpeq_epi8(letters, a), _mm_cmpeq_epi8(letters, t)));
        const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(letters, shifted)));
        const int shift = 16 * part;
        masks.runStarts |= std::uint64_t{~same & 0xFFFFu} << shift;
        masks.gc |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(gc))} << shift;
        masks.code |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(code))} << shift;
    }
    return masks;
}
#endif

#if defined(__x86_64__)
// The masks of 64 letters where they lie, in AVX2, for processors that
// have it (the caller asks). The code's letters are told by a table on
// their low four bits, which differ (A 1, C 3, T 4, G 7). Their bits 1
// and 2 differ too (A 00, C 01, T 10, G 11, bit 1 first): bit 1 alone
// marks G and C, and a letter starts a run where either bit differs from
// the letter before's. So `runStarts` and `gc` hold where `code` has
// every bit set and `before` is 0 or one of the code's letters, which is
// all the block loop uses them for.
__attribute__((target("avx2"))) inline std::uint64_t Avx2Bits(__m256i bytes) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes))};
}

__attribute__((target("avx2"))) inline LetterMasks Avx2FullMasks(const char* letters64, char before) {
    const __m256i table = _mm256_setr_epi8(-1, 'A', -1, 'C', 'T', -1, -1, 'G', -1, -1, -1, -1, -1, -1, -1, -1,  //
                                           -1, 'A', -1, 'C', 'T', -1, -1, 'G', -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(letters64));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(letters64 + 32));
    LetterMasks masks;
    masks.code = Avx2Bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, low), low)) |
                 Avx2Bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, high), high)) << 32;
    const std::uint64_t bit1 = Avx2Bits(_mm256_slli_epi16(low, 6)) | Avx2Bits(_mm256_slli_epi16(high, 6)) << 32;
    const std::uint64_t bit2 = Avx2Bits(_mm256_slli_epi16(low, 5)) | Avx2Bits(_mm256_slli_epi16(high, 5)) << 32;
    const auto previous = static_cast<unsigned char>(before);
    masks.gc = bit1;
    masks.runStarts = (bit1 ^ (bit1 << 1 | ((previous >> 1) & 1u))) | (bit2 ^ (bit2 << 1 | ((previous >> 2) & 1u))) |
                      (previous == 0 ? 1u : 0u);
    return masks;
}
#endif

// 64 letters where they lie, with the letter before them (or 0).
inline LetterMasks FullBlockLetterMasks(const char* letters64, char before) {
#if defined(__SSE2__)
    return Sse2FullMasks(letters64, before);
#else
    alignas(16) char block[kBlockBytes] = {};
    block[0] = before;
    for (std::size_t i = 0; i < kBlockLetters; ++i) block[i + 1] = letters64[i];
    return PlainLetterMasks(block, kBlockLetters);
#endif
}

inline LetterMasks BlockLetterMasks(const char* block, std::size_t count) {
#if defined(__SSE2__)
    return Sse2LetterMasks(block, count);
#else
    return PlainLetterMasks(block, count);
#endif
}

}  // namespace quenlix::pool
