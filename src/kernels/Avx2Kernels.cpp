// The kernel set for processors with AVX2: the shuffles of the SSSE3 set
// over 32 bytes at a time. AVX2 shuffles stay within each 16-byte lane, so
// the input or the output is reordered once by a permutation of 32-bit words.

#include "kernels/Implementations.h"
#include "kernels/X86Blocks.h"

namespace quenlix::kernels {

namespace {

using namespace x86;

QUENLIX_TARGET_AVX2 __m256i Broadcast(const Table16& table) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(AsVector(table)));
}

// 32 bytes to 128 letters. The input's 32-bit words are first put in the
// order 0 2 4 6 | 1 3 5 7, so that the in-lane interleaving leaves the
// letters of bytes 0-7, 8-15, 16-23 and 24-31 in four whole vectors.
QUENLIX_TARGET_AVX2 void EncodeAvx2(const std::uint8_t* bytes, std::size_t count, char* letters) {
    const __m256i upperPair = Broadcast(kLetterOfUpperPair);
    const __m256i lowerPair = Broadcast(kLetterOfLowerPair);
    const __m256i lowHalf = _mm256_set1_epi8(0x0F);
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i in =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), order);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(in, 4), lowHalf);
        const __m256i low = _mm256_and_si256(in, lowHalf);
        const __m256i l0 = _mm256_shuffle_epi8(upperPair, high);
        const __m256i l1 = _mm256_shuffle_epi8(lowerPair, high);
        const __m256i l2 = _mm256_shuffle_epi8(upperPair, low);
        const __m256i l3 = _mm256_shuffle_epi8(lowerPair, low);
        const __m256i first01 = _mm256_unpacklo_epi8(l0, l1);
        const __m256i last01 = _mm256_unpackhi_epi8(l0, l1);
        const __m256i first23 = _mm256_unpacklo_epi8(l2, l3);
        const __m256i last23 = _mm256_unpackhi_epi8(l2, l3);
        auto* out = reinterpret_cast<__m256i*>(letters + 4 * i);
        _mm256_storeu_si256(out + 0, _mm256_unpacklo_epi16(first01, first23));
        _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi16(first01, first23));
        _mm256_storeu_si256(out + 2, _mm256_unpacklo_epi16(last01, last23));
        _mm256_storeu_si256(out + 3, _mm256_unpackhi_epi16(last01, last23));
    }
    EncodeTail(bytes + i, count - i, letters + 4 * i);
}

// As in the SSSE3 set: values with the rule for positions without a letter,
// carried forward by one and by two positions within each group.
QUENLIX_TARGET_AVX2 __m256i GroupValues(__m256i text, __m256i letterOf, __m256i valueOf) {
    const __m256i low = _mm256_and_si256(text, _mm256_set1_epi8(0x0F));
    __m256i known = _mm256_cmpeq_epi8(text, _mm256_shuffle_epi8(letterOf, low));
    __m256i value = _mm256_and_si256(known, _mm256_shuffle_epi8(valueOf, low));
    value = _mm256_or_si256(value, _mm256_andnot_si256(known, _mm256_slli_epi32(value, 8)));
    known = _mm256_or_si256(known, _mm256_slli_epi32(known, 8));
    return _mm256_or_si256(value, _mm256_andnot_si256(known, _mm256_slli_epi32(value, 16)));
}

QUENLIX_TARGET_AVX2 __m256i GroupBytes(__m256i values) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0104));  // 4 x first + second
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010010));                 // 16 x first pair + second
}

// 128 letters to 32 bytes. The two packs leave the bytes in the 32-bit word
// order 0 4 1 5 2 6 3 7 of the wanted one; one permutation puts them back.
QUENLIX_TARGET_AVX2 void DecodeAvx2(const char* letters, std::size_t count, std::uint8_t* bytes) {
    const __m256i letterOf = Broadcast(kLetterOfLowHalf);
    const __m256i valueOf = Broadcast(kValueOfLowHalf);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const auto* in = reinterpret_cast<const __m256i*>(letters + 4 * i);
        const __m256i g0 = GroupBytes(GroupValues(_mm256_loadu_si256(in + 0), letterOf, valueOf));
        const __m256i g1 = GroupBytes(GroupValues(_mm256_loadu_si256(in + 1), letterOf, valueOf));
        const __m256i g2 = GroupBytes(GroupValues(_mm256_loadu_si256(in + 2), letterOf, valueOf));
        const __m256i g3 = GroupBytes(GroupValues(_mm256_loadu_si256(in + 3), letterOf, valueOf));
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(g0, g1), _mm256_packs_epi32(g2, g3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), _mm256_permutevar8x32_epi32(packed, order));
    }
    DecodeTail(letters + 4 * i, count - i, bytes + i);
}

// One vector of letters to RNA; returns where the letters were.
QUENLIX_TARGET_AVX2 __m256i TranscribeVector(const char* dna, char* rna, __m256i letterOf, __m256i rnaOf) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dna));
    const __m256i low = _mm256_and_si256(text, _mm256_set1_epi8(0x0F));
    const __m256i isLetter = _mm256_cmpeq_epi8(text, _mm256_shuffle_epi8(letterOf, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rna), _mm256_and_si256(isLetter, _mm256_shuffle_epi8(rnaOf, low)));
    return isLetter;
}

// Four vectors at a time, and only whether they held a letter: finding the
// last letter of every vector (a mask, a bit scan and a move on each 32
// bytes) took more than transcribing them. The last letter itself is looked
// for once, in the last four vectors that held one, where every letter has
// become a byte other than zero.
QUENLIX_TARGET_AVX2 std::size_t TranscribeAvx2(const char* dna, std::size_t count, char* rna) {
    constexpr std::size_t kRound = 128;
    const __m256i letterOf = Broadcast(kLetterOfLowHalf);
    const __m256i rnaOf = Broadcast(kRnaOfLowHalf);
    std::size_t lastRound = count;  // none held a letter
    std::size_t i = 0;
    for (; i + kRound <= count; i += kRound) {
        const __m256i l0 = TranscribeVector(dna + i, rna + i, letterOf, rnaOf);
        const __m256i l1 = TranscribeVector(dna + i + 32, rna + i + 32, letterOf, rnaOf);
        const __m256i l2 = TranscribeVector(dna + i + 64, rna + i + 64, letterOf, rnaOf);
        const __m256i l3 = TranscribeVector(dna + i + 96, rna + i + 96, letterOf, rnaOf);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(l0, l1), _mm256_or_si256(l2, l3));
        lastRound = _mm256_testz_si256(any, any) ? lastRound : i;
    }
    std::size_t end = 0;
    if (lastRound != count) {
        for (std::size_t at = lastRound + kRound; end == 0; at -= 32) {
            const __m256i out = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rna + at - 32));
            const auto none = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(out, _mm256_setzero_si256())));
            end = EndOfLastLetter(~none, at - 32, 0);
        }
    }
    for (; i + 32 <= count; i += 32) {
        const __m256i isLetter = TranscribeVector(dna + i, rna + i, letterOf, rnaOf);
        end = EndOfLastLetter(static_cast<unsigned>(_mm256_movemask_epi8(isLetter)), i, end);
    }
    return TranscribeTail(dna, i, count, rna, end);
}

// Translation writes the labels of two codons with one 32-byte store, from
// a table of every pair of labels (65 x 65 entries of 32 bytes: it stays in
// the second-level cache). The longest pair is 20 bytes; a pair's store
// ends within the 32 bytes of room its two codons are given.
struct LabelPairs {
    static constexpr unsigned kLabels = kNotACodon + 1;

    LabelPairs() {
        for (unsigned first = 0; first < kLabels; ++first) {
            for (unsigned second = 0; second < kLabels; ++second) {
                const unsigned pair = first * kLabels + second;
                const std::size_t firstLength = kPaddedLabels.length[first];
                std::memcpy(text[pair].data(), kPaddedLabels.text[first].data(), firstLength);
                std::memcpy(text[pair].data() + firstLength, kPaddedLabels.text[second].data(),
                            kPaddedLabels.length[second]);
                length[pair] = static_cast<std::uint8_t>(firstLength + kPaddedLabels.length[second]);
            }
        }
    }

    alignas(32) std::array<std::array<char, 32>, kLabels * kLabels> text{};
    std::array<std::uint8_t, kLabels * kLabels> length{};
};

const LabelPairs& PairsOfLabels() {
    static const LabelPairs pairs;  // made on first use, once
    return pairs;
}

QUENLIX_TARGET_AVX2 __m256i LoadTwoLanes(const char* low, const char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

QUENLIX_TARGET_AVX2 __m256i CodeOfLetters(__m256i text) {
    const __m256i low = _mm256_and_si256(text, _mm256_set1_epi8(0x0F));
    const __m256i isLetter = _mm256_cmpeq_epi8(text, _mm256_shuffle_epi8(Broadcast(kLetterOfLowHalf), low));
    const __m256i value = _mm256_shuffle_epi8(Broadcast(kValueOfLowHalf), low);
    return _mm256_or_si256(_mm256_and_si256(isLetter, value), _mm256_andnot_si256(isLetter, _mm256_set1_epi8(0x40)));
}

QUENLIX_TARGET_AVX2 __m256i Gather(const __m256i codes[3], int letter) {
    const auto& masks = kCodonGather;
    __m256i gathered = _mm256_shuffle_epi8(codes[0], _mm256_broadcastsi128_si256(_mm_load_si128(
                                                         reinterpret_cast<const __m128i*>(masks[0][letter].data()))));
    for (int vector = 1; vector < 3; ++vector) {
        const __m256i mask = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(masks[vector][letter].data())));
        gathered = _mm256_or_si256(gathered, _mm256_shuffle_epi8(codes[vector], mask));
    }
    return gathered;
}

// The pair indices (65 x first + second) of 32 codons, 96 letters: each lane
// holds 16 codons, the low lane the first 48 letters, the high lane the next.
QUENLIX_TARGET_AVX2 __m256i PairIndices32(const char* letters) {
    const __m256i codes[3] = {
        CodeOfLetters(LoadTwoLanes(letters, letters + 48)),
        CodeOfLetters(LoadTwoLanes(letters + 16, letters + 64)),
        CodeOfLetters(LoadTwoLanes(letters + 32, letters + 80)),
    };
    __m256i first = Gather(codes, 0);
    __m256i second = Gather(codes, 1);
    const __m256i third = Gather(codes, 2);
    for (int doubling = 0; doubling < 4; ++doubling) {
        first = _mm256_adds_epu8(first, first);
    }
    for (int doubling = 0; doubling < 2; ++doubling) {
        second = _mm256_adds_epu8(second, second);
    }
    const __m256i index = _mm256_min_epu8(_mm256_adds_epu8(_mm256_adds_epu8(first, second), third),
                                          _mm256_set1_epi8(static_cast<char>(kNotACodon)));
    return _mm256_maddubs_epi16(index, _mm256_set1_epi16(static_cast<short>(0x0100 | LabelPairs::kLabels)));
}

QUENLIX_TARGET_AVX2 std::size_t TranslateAvx2(const char* letters, std::size_t codons, char* out) {
    const LabelPairs& pairs = PairsOfLabels();
    constexpr std::size_t kChunk = 256;  // codons whose pair indices are made before their labels are written
    alignas(32) std::uint16_t pairIndices[kChunk / 2];
    std::size_t written = 0;
    for (std::size_t start = 0; start < codons; start += kChunk) {
        const std::size_t count = codons - start < kChunk ? codons - start : kChunk;
        const char* chunk = letters + 3 * start;
        std::size_t i = 0;
        for (; i + 32 <= count; i += 32) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(pairIndices + i / 2), PairIndices32(chunk + 3 * i));
        }
        for (; i + 2 <= count; i += 2) {
            pairIndices[i / 2] =
                static_cast<std::uint16_t>(CodonIndexOf(chunk + 3 * i) * LabelPairs::kLabels + CodonIndexOf(chunk + 3 * i + 3));
        }
        for (std::size_t pair = 0; pair < count / 2; ++pair) {
            const unsigned index = pairIndices[pair];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs.text[index].data())));
            written += pairs.length[index];
        }
        if (count % 2 != 0) {  // the last codon of all, as kChunk is even
            const std::string_view label = tools::AminoLabel(chunk + 3 * (count - 1));
            std::memcpy(out + written, label.data(), label.size());
            written += label.size();
        }
    }
    return written;
}

}  // namespace

bool ProcessorRunsAvx2() {
    return __builtin_cpu_supports("avx2");
}

const KernelSet kAvx2Set = {"avx2", EncodeAvx2, DecodeAvx2, TranscribeAvx2, TranslateAvx2, CountBytesInterleaved};

}  // namespace quenlix::kernels
