/*
 * Converts whole blocks between bytes and letters by table lookup, with no state kept between
 * groups. The caller provides room for four letters per byte.
 */
#include "codec/NucleotideCode.h"

#include <cstring>

namespace quenlix::codec {

void EncodeBytes(const std::uint8_t* bytes, std::size_t count, char* letters) {
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(letters + kLettersPerByte * i, kLettersOfByte[bytes[i]].data(), kLettersPerByte);
    }
}

void DecodeGroups(const char* letters, std::size_t count, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < count; ++i) {
        const char* cells = letters + kLettersPerByte * i;
        const std::uint8_t v0 = kValueOfLetter[static_cast<unsigned char>(cells[0])];
        const std::uint8_t v1 = kValueOfLetter[static_cast<unsigned char>(cells[1])];
        const std::uint8_t v2 = kValueOfLetter[static_cast<unsigned char>(cells[2])];
        const std::uint8_t v3 = kValueOfLetter[static_cast<unsigned char>(cells[3])];
        // Letter values are 0 to 3 while kNoValue has its high bits set, so one test of the OR
        // finds a non-letter anywhere in the group.
        if (((v0 | v1 | v2 | v3) & 0xFC) == 0) {  // all four are letters of the code
            bytes[i] = static_cast<std::uint8_t>((v0 << 6) | (v1 << 4) | (v2 << 2) | v3);
        } else {
            // For example "A-T-" repeats the earlier values, 01 01 10 10, and gives 0x5A.
            bytes[i] = DecodeGroup(cells);  // a group with positions that hold no letter
        }
    }
}

}  // namespace quenlix::codec
