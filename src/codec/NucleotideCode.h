#pragma once
// The two-bit nucleotide code: "G" 00, "A" 01, "T" 10, "C" 11, the most
// significant pair of a byte first. The tables below are built at compile
// time and kept apart from the loops that use them. The block functions
// work on whole blocks so that a gigabyte costs no more than one pass over
// memory; they run the kernel set chosen for this processor
// (kernels/KernelSet.h), and every set gives the same bytes.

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

// Writes the four letters of each of `count` bytes to `letters`
// (4 x count bytes). The caller pads a short last group with zero bytes.
void EncodeBytes(const std::uint8_t* bytes, std::size_t count, char* letters);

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

// Decodes `count` groups of four positions from `letters` into `bytes`.
// The caller pads a short last group with NUL characters.
void DecodeGroups(const char* letters, std::size_t count, std::uint8_t* bytes);

}  // namespace quenlix::codec
