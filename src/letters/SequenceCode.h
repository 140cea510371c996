#pragma once
// The letter tables of the sequence tools: the complement of each DNA letter
// in RNA, and the label of each codon after the standard genetic code.
// Built at compile time; the command loops only look things up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "letters/NucleotideCode.h"

namespace quenlix::tools {

// The RNA letter that transcribes a DNA letter, or 0 for a byte that is no
// DNA letter (the transcription writes nothing at such a position).
inline constexpr std::array<char, 256> kRnaLetterOf = [] {
    std::array<char, 256> table{};
    table['A'] = 'U';
    table['T'] = 'A';
    table['C'] = 'G';
    table['G'] = 'C';
    return table;
}();

// The label of any three characters that are not one of the 64 codons.
inline constexpr std::string_view kUnknownCodonLabel = "###";

struct CodonLabel {
    std::string_view codon;
    std::string_view label;  // UTF-8: Cyrillic capitals of Unicode, or Latin "NO"
};

// The standard genetic code under this program's own labels. "(!)" marks the
// two start codons; the stop codons carry the Latin "NO" and their number.
inline constexpr std::array<CodonLabel, 64> kCodonTable = {{
    {"TTT", "ФЕН-"},    {"TTC", "ФЕН-"},
    {"TTA", "ЛЕЙ-"},    {"TTG", "ЛЕЙ-"},    {"CTT", "ЛЕЙ-"},    {"CTC", "ЛЕЙ-"},
    {"CTA", "ЛЕЙ-"},    {"CTG", "ЛЕЙ-"},
    {"ATT", "ИЗО-"},    {"ATC", "ИЗО-"},    {"ATA", "ИЗО-"},
    {"ATG", "МЕТ(!)-"},
    {"GTT", "ВАЛ-"},    {"GTC", "ВАЛ-"},    {"GTA", "ВАЛ-"},
    {"GTG", "ВАЛ(!)-"},
    {"TCT", "СЕР-"},    {"TCC", "СЕР-"},    {"TCA", "СЕР-"},    {"TCG", "СЕР-"},
    {"AGT", "СЕР-"},    {"AGC", "СЕР-"},
    {"CCT", "ПРО-"},    {"CCC", "ПРО-"},    {"CCA", "ПРО-"},    {"CCG", "ПРО-"},
    {"ACT", "ТРЕ-"},    {"ACC", "ТРЕ-"},    {"ACA", "ТРЕ-"},    {"ACG", "ТРЕ-"},
    {"GCT", "АЛА-"},    {"GCC", "АЛА-"},    {"GCA", "АЛА-"},    {"GCG", "АЛА-"},
    {"TAT", "ТИР-"},    {"TAC", "ТИР-"},
    {"TAA", "NO(1)-"},
    {"TAG", "NO(2)-"},
    {"CAT", "ГИС-"},    {"CAC", "ГИС-"},
    {"CAA", "ГЛК-"},    {"CAG", "ГЛК-"},
    {"AAT", "АСК-"},    {"AAC", "АСК-"},
    {"AAA", "ЛИЗ-"},    {"AAG", "ЛИЗ-"},
    {"GAT", "АСП-"},    {"GAC", "АСП-"},
    {"GAA", "ГЛУ-"},    {"GAG", "ГЛУ-"},
    {"TGT", "ЦИС-"},    {"TGC", "ЦИС-"},
    {"TGA", "NO(3)-"},
    {"TGG", "ТРИ-"},
    {"CGT", "АРГ-"},    {"CGC", "АРГ-"},    {"CGA", "АРГ-"},    {"CGG", "АРГ-"},
    {"AGA", "АРГ-"},    {"AGG", "АРГ-"},
    {"GGT", "ГЛИ-"},    {"GGC", "ГЛИ-"},    {"GGA", "ГЛИ-"},    {"GGG", "ГЛИ-"},
}};

namespace detail {
constexpr unsigned CodonIndex(std::string_view codon) {
    unsigned index = 0;
    for (const char letter : codon) {
        index = index * 4 + codec::kValueOfLetter[static_cast<unsigned char>(letter)];
    }
    return index;
}
}  // namespace detail

// The labels indexed by the three two-bit values of a codon's letters.
inline constexpr std::array<std::string_view, 64> kLabelOfCodonIndex = [] {
    std::array<std::string_view, 64> table{};
    for (const CodonLabel& entry : kCodonTable) {
        table[detail::CodonIndex(entry.codon)] = entry.label;
    }
    return table;
}();

// The label of three characters: exact, case-sensitive, whole-text match.
constexpr std::string_view AminoLabel(const char* codon) {
    unsigned index = 0;
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t value = codec::kValueOfLetter[static_cast<unsigned char>(codon[i])];
        if (value == codec::kNoValue) {
            return kUnknownCodonLabel;
        }
        index = index * 4 + value;
    }
    return kLabelOfCodonIndex[index];
}

// Height in whole percent of the bar of a byte value that occurs `count`
// times in `length` bytes; 0 for an empty file. Formed in 64-bit arithmetic.
constexpr std::int64_t BarHeight(std::int64_t count, std::int64_t length) {
    if (length == 0) {
        return 0;
    }
    return count * 100 / length;  // both are never negative: this is the floor
}

}  // namespace quenlix::tools
