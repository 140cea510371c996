#pragma once
// Pieces shared by the x86 vector kernel sets: the 16-entry tables that a
// byte shuffle looks up by a byte's low half, the letter test, and the parts
// of translation and counting that do not depend on the vector width.
//
// Every function that uses an instruction-set extension names it in its
// target attribute; the build itself targets the baseline processor, so the
// rest of the program runs anywhere.

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "letters/NucleotideCode.h"
#include "letters/SequenceCode.h"

#define QUENLIX_TARGET_SSSE3 __attribute__((target("ssse3")))
#define QUENLIX_TARGET_AVX2 __attribute__((target("avx2")))

namespace quenlix::kernels::x86 {

// The four letters of the code have four different low halves: "A" 0x41,
// "C" 0x43, "T" 0x54, "G" 0x47. A byte is a letter exactly when it equals
// the letter of its low half.
using Table16 = std::array<std::uint8_t, 16>;

template <class Rule>
constexpr Table16 ByLowHalf(Rule rule) {
    Table16 table{};
    for (unsigned low = 0; low < 16; ++low) {
        table[low] = rule(low);
    }
    return table;
}

constexpr int LetterWithLowHalf(unsigned low) {
    for (const char letter : codec::kLetterOfValue) {
        if ((static_cast<unsigned char>(letter) & 0x0F) == low) {
            return static_cast<unsigned char>(letter);
        }
    }
    return -1;
}

// For a low half that no letter has, a byte with another low half, which no
// byte looked up there can equal.
alignas(16) inline constexpr Table16 kLetterOfLowHalf = ByLowHalf([](unsigned low) {
    const int letter = LetterWithLowHalf(low);
    return static_cast<std::uint8_t>(letter >= 0 ? letter : 0x80 | ((low + 1) & 0x0F));
});

alignas(16) inline constexpr Table16 kValueOfLowHalf = ByLowHalf([](unsigned low) {
    const int letter = LetterWithLowHalf(low);
    return static_cast<std::uint8_t>(letter >= 0 ? codec::kValueOfLetter[static_cast<unsigned>(letter)] : 0);
});

alignas(16) inline constexpr Table16 kRnaOfLowHalf = ByLowHalf([](unsigned low) {
    const int letter = LetterWithLowHalf(low);
    return static_cast<std::uint8_t>(letter >= 0 ? tools::kRnaLetterOf[static_cast<unsigned>(letter)] : 0);
});

// The letter of the upper and of the lower pair of bits of a four-bit half.
alignas(16) inline constexpr Table16 kLetterOfUpperPair =
    ByLowHalf([](unsigned half) { return static_cast<std::uint8_t>(codec::kLetterOfValue[half >> 2]); });
alignas(16) inline constexpr Table16 kLetterOfLowerPair =
    ByLowHalf([](unsigned half) { return static_cast<std::uint8_t>(codec::kLetterOfValue[half & 3]); });

inline const __m128i* AsVector(const Table16& table) {
    return reinterpret_cast<const __m128i*>(table.data());
}

// ---- translation ---------------------------------------------------------

// The label of every codon index, padded to 16 bytes so one store writes it;
// index 64 is the label of anything that is not a codon.
inline constexpr unsigned kNotACodon = 64;

struct PaddedLabels {
    alignas(16) std::array<std::array<char, 16>, kNotACodon + 1> text{};
    std::array<std::uint8_t, kNotACodon + 1> length{};
};

inline constexpr PaddedLabels kPaddedLabels = [] {
    PaddedLabels labels{};
    for (unsigned index = 0; index <= kNotACodon; ++index) {
        const std::string_view label =
            index < kNotACodon ? tools::kLabelOfCodonIndex[index] : tools::kUnknownCodonLabel;
        for (std::size_t i = 0; i < label.size(); ++i) {
            labels.text[index][i] = label[i];
        }
        labels.length[index] = static_cast<std::uint8_t>(label.size());
    }
    return labels;
}();

static_assert([] {
    for (const std::uint8_t length : kPaddedLabels.length) {
        if (length == 0 || length > 16) {
            return false;
        }
    }
    return true;
}());

inline unsigned CodonIndexOf(const char* codon) {
    const unsigned v0 = codec::kValueOfLetter[static_cast<unsigned char>(codon[0])];
    const unsigned v1 = codec::kValueOfLetter[static_cast<unsigned char>(codon[1])];
    const unsigned v2 = codec::kValueOfLetter[static_cast<unsigned char>(codon[2])];
    return ((v0 | v1 | v2) & ~3U) != 0 ? kNotACodon : (v0 << 4) | (v1 << 2) | v2;
}

// The shuffles that gather the first, second and third letters of 16 codons
// (48 bytes in three vectors) into one vector each: mask [vector][letter].
using Mask16 = std::array<std::int8_t, 16>;
alignas(16) inline constexpr std::array<std::array<Mask16, 3>, 3> kCodonGather = [] {
    std::array<std::array<Mask16, 3>, 3> masks{};
    for (int vector = 0; vector < 3; ++vector) {
        for (int letter = 0; letter < 3; ++letter) {
            for (int codon = 0; codon < 16; ++codon) {
                const int at = 3 * codon + letter - 16 * vector;
                masks[vector][letter][codon] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -128);
            }
        }
    }
    return masks;
}();

// Each byte of 16 letters as the shuffles see it: its two-bit value, or
// 0x40 for a byte that is no letter.
QUENLIX_TARGET_SSSE3 inline __m128i CodeOfLetters(__m128i text) {
    const __m128i low = _mm_and_si128(text, _mm_set1_epi8(0x0F));
    const __m128i isLetter = _mm_cmpeq_epi8(text, _mm_shuffle_epi8(_mm_load_si128(AsVector(kLetterOfLowHalf)), low));
    const __m128i value = _mm_shuffle_epi8(_mm_load_si128(AsVector(kValueOfLowHalf)), low);
    return _mm_or_si128(_mm_and_si128(isLetter, value), _mm_andnot_si128(isLetter, _mm_set1_epi8(0x40)));
}

QUENLIX_TARGET_SSSE3 inline __m128i Gather(const __m128i codes[3], int letter) {
    const auto* masks = reinterpret_cast<const __m128i*>(kCodonGather.data());
    __m128i gathered = _mm_shuffle_epi8(codes[0], _mm_load_si128(masks + 0 * 3 + letter));
    gathered = _mm_or_si128(gathered, _mm_shuffle_epi8(codes[1], _mm_load_si128(masks + 1 * 3 + letter)));
    return _mm_or_si128(gathered, _mm_shuffle_epi8(codes[2], _mm_load_si128(masks + 2 * 3 + letter)));
}

// The codon indices of 16 codons. Saturating sums keep a 0x40 anywhere in a
// codon at 0x40 or more, which the minimum turns into kNotACodon.
QUENLIX_TARGET_SSSE3 inline __m128i CodonIndices16(const char* letters) {
    const __m128i codes[3] = {
        CodeOfLetters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(letters))),
        CodeOfLetters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(letters + 16))),
        CodeOfLetters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(letters + 32))),
    };
    __m128i first = Gather(codes, 0);
    __m128i second = Gather(codes, 1);
    const __m128i third = Gather(codes, 2);
    for (int doubling = 0; doubling < 4; ++doubling) {
        first = _mm_adds_epu8(first, first);
    }
    for (int doubling = 0; doubling < 2; ++doubling) {
        second = _mm_adds_epu8(second, second);
    }
    const __m128i index = _mm_adds_epu8(_mm_adds_epu8(first, second), third);
    return _mm_min_epu8(index, _mm_set1_epi8(static_cast<char>(kNotACodon)));
}

// One 16-byte store per codon, advancing by the label's length: the bytes
// after a label are overwritten by the next one or lie in the caller's room.
QUENLIX_TARGET_SSSE3 inline std::size_t TranslateCodonsX86(const char* letters, std::size_t codons, char* out) {
    constexpr std::size_t kChunk = 256;  // codons whose indices are made before their labels are written
    alignas(16) std::uint8_t indices[kChunk];
    std::size_t written = 0;
    for (std::size_t first = 0; first < codons; first += kChunk) {
        const std::size_t count = codons - first < kChunk ? codons - first : kChunk;
        const char* chunk = letters + 3 * first;
        std::size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(indices + i), CodonIndices16(chunk + 3 * i));
        }
        for (; i < count; ++i) {
            indices[i] = static_cast<std::uint8_t>(CodonIndexOf(chunk + 3 * i));
        }
        for (i = 0; i < count; ++i) {
            const unsigned index = indices[i];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(kPaddedLabels.text[index].data())));
            written += kPaddedLabels.length[index];
        }
    }
    return written;
}

// ---- counting ----------------------------------------------------------

// Eight count tables, one for each byte of an 8-byte word, so that runs of
// one value do not wait on a single counter; folded into the caller's counts
// at the end. A part of at most 2^31 bytes keeps every counter within 32 bits.
inline void CountBytesInterleaved(const std::uint8_t* bytes, std::size_t count, std::int64_t* counts) {
    constexpr std::size_t kPart = std::size_t{1} << 31;
    for (std::size_t start = 0; start < count; start += kPart) {
        const std::size_t end = count - start < kPart ? count : start + kPart;
        std::uint32_t tables[8][256] = {};
        std::size_t i = start;
        for (; i + 8 <= end; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            ++tables[0][word & 0xFF];
            ++tables[1][(word >> 8) & 0xFF];
            ++tables[2][(word >> 16) & 0xFF];
            ++tables[3][(word >> 24) & 0xFF];
            ++tables[4][(word >> 32) & 0xFF];
            ++tables[5][(word >> 40) & 0xFF];
            ++tables[6][(word >> 48) & 0xFF];
            ++tables[7][word >> 56];
        }
        for (; i < end; ++i) {
            ++tables[0][bytes[i]];
        }
        for (int value = 0; value < 256; ++value) {
            std::uint64_t sum = 0;
            for (const auto& table : tables) {
                sum += table[value];
            }
            counts[value] += static_cast<std::int64_t>(sum);
        }
    }
}

// ---- scalar tails ------------------------------------------------------

inline void EncodeTail(const std::uint8_t* bytes, std::size_t count, char* letters) {
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(letters + 4 * i, codec::kLettersOfByte[bytes[i]].data(), 4);
    }
}

inline void DecodeTail(const char* letters, std::size_t count, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = codec::DecodeGroup(letters + 4 * i);
    }
}

// Returns one past the last letter, or `end` when the tail holds none.
inline std::size_t TranscribeTail(const char* dna, std::size_t from, std::size_t count, char* rna, std::size_t end) {
    for (std::size_t i = from; i < count; ++i) {
        rna[i] = tools::kRnaLetterOf[static_cast<unsigned char>(dna[i])];
        end = rna[i] != 0 ? i + 1 : end;
    }
    return end;
}

// One past the highest set bit of a vector's letter mask, counted from `at`;
// `end` when the mask is empty.
inline std::size_t EndOfLastLetter(unsigned mask, std::size_t at, std::size_t end) {
    return mask != 0 ? at + 32 - static_cast<std::size_t>(__builtin_clz(mask)) : end;
}

}  // namespace quenlix::kernels::x86
