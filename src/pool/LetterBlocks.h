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
