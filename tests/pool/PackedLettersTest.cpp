// Letters packed two bits each, unpacked, and turned (reverse complement)
// while packed: every length a read or oligo can have, every position of
// the last byte's unused pairs, against the letter-by-letter definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pool/PoolFormat.h"

namespace quenlix::pool {
namespace {

std::vector<std::uint8_t> PackedOneByOne(const Letters& letters) {
    std::vector<std::uint8_t> packed((2 * letters.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < letters.size(); ++i) packed[i / 4] |= static_cast<std::uint8_t>(letters[i] << (6 - 2 * (i % 4)));
    return packed;
}

Letters RandomLetters(std::mt19937& random, std::size_t count) {
    Letters letters(count);
    for (std::uint8_t& letter : letters) letter = static_cast<std::uint8_t>(random() & 3);
    return letters;
}

TEST(PackedLetters, PackUnpackAndTurnAgreeWithTheLetterByLetterWayAtEveryLength) {
    std::mt19937 random(7);
    for (std::size_t count = 0; count <= 300; ++count) {
        for (int trial = 0; trial < 4; ++trial) {
            const Letters letters = RandomLetters(random, count);
            const std::vector<std::uint8_t> expected = PackedOneByOne(letters);
            // Buffers of garbage: whatever the output held before must not show.
            std::vector<std::uint8_t> packed(expected.size() + 1, 0xA5);
            PackLetters(letters.data(), static_cast<int>(count), packed.data());
            ASSERT_EQ(std::vector<std::uint8_t>(packed.begin(), packed.end() - 1), expected) << count << " letters";
            ASSERT_EQ(packed.back(), 0xA5) << "written past the end at " << count;

            Letters back(count + 1, 9);
            UnpackLetters(packed.data(), static_cast<int>(count), back.data());
            ASSERT_EQ(Letters(back.begin(), back.end() - 1), letters) << count << " letters";
            ASSERT_EQ(back.back(), 9) << "written past the end at " << count;

            Letters turned = letters;
            ReverseComplement(turned.data(), turned.size());
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(turned[i], 3 - letters[count - 1 - i]) << count << " letters, at " << i;
            std::vector<std::uint8_t> turnedPacked(expected.size() + 1, 0x5A);
            ReverseComplementPacked(packed.data(), static_cast<int>(count), turnedPacked.data());
            ASSERT_EQ(std::vector<std::uint8_t>(turnedPacked.begin(), turnedPacked.end() - 1), PackedOneByOne(turned))
                << count << " letters";
            ASSERT_EQ(turnedPacked.back(), 0x5A) << "written past the end at " << count;
        }
    }
}

TEST(PackedLetters, OnlyTheLowTwoBitsOfALetterArePacked) {
    // Letters as the read store hands them may carry other bits (an
    // abstaining position, say): packing keeps the code's two bits.
    const Letters letters = {4 | 1, 8 | 2, 0xFC | 3, 0, 0x10 | 1};
    std::vector<std::uint8_t> packed(2, 0xFF);
    PackLetters(letters.data(), 5, packed.data());
    EXPECT_EQ(packed, (std::vector<std::uint8_t>{0b01101100, 0b01000000}));
}

}  // namespace
}  // namespace quenlix::pool
