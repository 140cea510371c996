#pragma once
// The two-bit nucleotide code: "G" 00, "A" 01, "T" 10, "C" 11, the most
// significant pair of a byte first. The tables below are built at compile
// time and kept apart from the loops that use them. The block functions
// that run over whole blocks with these tables are the kernels'
// (kernels/EntryPoints.h).

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenlix::codec {

inline constexpr std::array<char, 4> kLetterOfValue = {'G', 'A', 'T', 'C'};

// A byte of a DNA text that holds no letter of the code has no value.
inline constexpr std::uint8_t kNoValue = 0xFF;

inline constexpr std::array<std::uint8_t, 256> kValueOfLetter = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNoValue);
    for (std::uint8_t value = 0; value < 4; ++value) {
        table[static_cast<unsigned char>(kLetterOfValue[value])] = value;
    }
    return table;
}();

// The four letters of every byte value.
inline constexpr std::array<std::array<char, 4>, 256> kLettersOfByte = [] {
    std::array<std::array<char, 4>, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned pair = 0; pair < 4; ++pair) {
            table[byte][pair] = kLetterOfValue[(byte >> (6 - 2 * pair)) & 3U];
        }
    }
    return table;
}();

inline constexpr std::size_t kBytesPerGroup = 3;     // the encoder's group
inline constexpr std::size_t kLettersPerGroup = 12;  // its twelve letters
inline constexpr std::size_t kLettersPerByte = 4;    // the decoder's group

// Decodes one group of four positions. A position that holds no letter of
// the code takes the value of the last earlier position of its group that
// did, or 0 when there is none.
constexpr std::uint8_t DecodeGroup(const char* cells) {
    unsigned pairValue = 0;
    unsigned byte = 0;
    for (std::size_t q = 0; q < kLettersPerByte; ++q) {
        const std::uint8_t value = kValueOfLetter[static_cast<unsigned char>(cells[q])];
        if (value != kNoValue) {
            pairValue = value;
        }
        byte = (byte << 2) | pairValue;
    }
    return static_cast<std::uint8_t>(byte);
}

}  // namespace quenlix::codec
