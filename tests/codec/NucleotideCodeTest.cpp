#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"

#include <random>
#include <string>

#include "support/TestSupport.h"
#include "codec/FileToDna.h"

namespace quenlix::testing {
namespace {

using codec::DecodeGroup;
using kernels::DecodeGroups;
using kernels::EncodeBytes;

std::string Encode(const std::string& bytes) {
    std::string letters(bytes.size() * 4, '?');
    EncodeBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), letters.data());
    return letters;
}

TEST(NucleotideCode, WorkedExamplesEncode) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x61", "ATGA"}, {"\x62", "ATGT"}, {"\x63", "ATGC"},          {std::string(1, '\0'), "GGGG"},
        {"\xFF", "CCCC"}, {"\x1B", "GATC"}, {"abc", "ATGAATGTATGC"},  {std::string("\x00\xFF\x1B", 3), "GGGGCCCCGATC"},
    };
    for (const auto& [bytes, letters] : cases) {
        EXPECT_EQ(Encode(bytes), letters);
    }
}

// Every byte value has its own four-letter word, built from its two-bit
// values most significant first, and that word decodes to it again.
TEST(NucleotideCode, EveryByteRoundTripsThroughItsOwnWord) {
    const char letterOf[] = {'G', 'A', 'T', 'C'};
    for (int byte = 0; byte < 256; ++byte) {
        const std::string word = Encode(std::string(1, static_cast<char>(byte)));
        const std::string expected = {letterOf[byte / 64], letterOf[byte / 16 % 4], letterOf[byte / 4 % 4],
                                      letterOf[byte % 4]};
        ASSERT_EQ(word, expected) << byte;
        ASSERT_EQ(DecodeGroup(word.data()), byte) << word;
    }
}

TEST(NucleotideCode, PositionsWithoutALetterTakeTheLastLetterOfTheirGroup) {
    const std::pair<std::string, int> cases[] = {
        {"AtGA", 0x51}, {"aTGA", 0x21}, {"A\r\nA", 0x55}, {"atga", 0x00},
        {"ATGA", 0x61}, {"UUUU", 0x00}, {std::string("C\0\0\0", 4), 0xFF}, {"G  C", 0x03},
    };
    for (const auto& [cells, byte] : cases) {
        EXPECT_EQ(DecodeGroup(cells.data()), byte) << cells;
        std::uint8_t bulk = 0;
        DecodeGroups(cells.data(), 1, &bulk);
        EXPECT_EQ(bulk, byte) << cells;
    }
}

// The bulk decoder must agree with the group rule on texts full of
// characters that are no letters of the code.
TEST(NucleotideCode, BulkDecodingAgreesWithTheGroupRule) {
    const std::string alphabet = std::string("ATCGatcgU \r\n", 12) + std::string(1, '\0');
    std::mt19937 generator(5);
    std::string text(4 * 5000, ' ');
    for (char& c : text) {
        c = alphabet[generator() % alphabet.size()];
    }
    std::vector<std::uint8_t> bytes(5000);
    DecodeGroups(text.data(), bytes.size(), bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], DecodeGroup(text.data() + 4 * i)) << "group " << i;
    }
}

// BytesToBases builds its letters through 24 flags; the block encoder
// through a table. Both must give the same twelve letters for every byte
// value in every place of a group, and the procedure must leave the fields
// as described: the flags of the group, the lowest bit of each byte.
class BytesToBasesTest : public ScratchFolder {};

TEST_F(BytesToBasesTest, AgreesWithTheBlockEncoderAndLeavesTheFieldsAsDescribed) {
    ScriptedWorkspace s;
    Workspace& ws = s.ws;
    ws.Channel2().Open(Path("letters").string());
    ws.WritePos = 1;
    for (int value = 0; value < 256; ++value) {
        const std::uint8_t group[3] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(255 - value),
                                       static_cast<std::uint8_t>(value * 7)};
        for (int j = 1; j <= 3; ++j) {
            ws.GroupBytes[j] = group[j - 1];
        }
        codec::BytesToBases(ws);
        for (int j = 1; j <= 3; ++j) {
            ASSERT_EQ(ws.GroupBytes[j], group[j - 1] & 1);
            for (int k = 1; k <= 8; ++k) {
                const bool set = (group[j - 1] >> (8 - k)) & 1;
                ASSERT_EQ(ws.Bits[8 * (j - 1) + k], set ? -1 : 0);
            }
        }
        ASSERT_TRUE(ws.Buffer.empty());
    }
    EXPECT_EQ(ws.WritePos, 1 + 256 * 12);
    ws.Channel2().Close();
    std::string expected;
    for (int value = 0; value < 256; ++value) {
        expected += Encode(std::string{static_cast<char>(value), static_cast<char>(255 - value),
                                       static_cast<char>(value * 7)});
    }
    EXPECT_EQ(ReadFile(Path("letters")), expected);
}

}  // namespace
}  // namespace quenlix::testing
