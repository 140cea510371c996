// The block decoder and encoder on arbitrary bytes, at arbitrary alignments,
// against the rule of the code written out one group at a time: "G" 00,
// "A" 01, "T" 10, "C" 11, most significant pair first; a position without a
// letter of the code takes the value of the last earlier letter of its
// group, or 0.

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"

namespace {

int ValueOf(char c) {
    switch (c) {
    case 'G': return 0;
    case 'A': return 1;
    case 'T': return 2;
    case 'C': return 3;
    default: return -1;
    }
}

std::uint8_t GroupByRule(const char* cells) {
    int pair = 0;
    int byte = 0;
    for (int q = 0; q < 4; ++q) {
        if (ValueOf(cells[q]) >= 0) {
            pair = ValueOf(cells[q]);
        }
        byte = byte << 2 | pair;
    }
    return static_cast<std::uint8_t>(byte);
}

void CheckDecode(const std::uint8_t* data, std::size_t size, std::size_t shift) {
    const std::size_t groups = (size + 3) / 4;
    std::vector<char> letters(groups * 4 + shift + 64, '\0');
    std::memcpy(letters.data() + shift, data, size);
    std::vector<std::uint8_t> bytes(groups + 64, 0xA5);
    quenlix::kernels::DecodeGroups(letters.data() + shift, groups, bytes.data() + shift % 7);
    for (std::size_t g = 0; g < groups; ++g) {
        FUZZ_CHECK(bytes[shift % 7 + g] == GroupByRule(letters.data() + shift + 4 * g));
    }
    FUZZ_CHECK(bytes[shift % 7 + groups] == 0xA5);  // nothing written past the end
}

void CheckEncode(const std::uint8_t* data, std::size_t size, std::size_t shift) {
    std::vector<std::uint8_t> bytes(size + shift);
    std::memcpy(bytes.data() + shift, data, size);
    std::vector<char> letters(size * 4 + 64, '#');
    quenlix::kernels::EncodeBytes(bytes.data() + shift, size, letters.data() + shift % 5);
    for (std::size_t i = 0; i < size; ++i) {
        for (int k = 0; k < 4; ++k) {
            FUZZ_CHECK(letters[shift % 5 + 4 * i + k] == "GATC"[(data[i] >> (6 - 2 * k)) & 3]);
        }
    }
    FUZZ_CHECK(letters[shift % 5 + 4 * size] == '#');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t shift = data[0] % 64;
    CheckDecode(data + 1, size - 1, shift);
    CheckEncode(data + 1, size - 1, shift);
    return 0;
}
