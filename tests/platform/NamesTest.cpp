// The name rule that both front ends use (characters, with every byte that
// is not UTF-8 one character of its own) and the safe showing of names.

#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/Names.h"

namespace quenlix {
namespace {

// `characters` counts the whole of `dnaName`, extension included, so a restored name has four
// fewer. `name` becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
struct RestoreCase {
    const char* name;
    std::string dnaName;
    std::size_t characters;
    std::string restored;  // empty: refused as too short
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const RestoreCase& c, std::ostream* out) {
    *out << c.name;
}

class RestoredNames : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoredNames, DropExactlyTheLastFourCharacters) {
    const RestoreCase& c = GetParam();
    EXPECT_EQ(CharacterCount(c.dnaName), c.characters);
    // An empty `restored` picks the refusal: "abcd" has four characters, so dropping four would
    // leave no name at all.
    if (c.restored.empty()) {
        EXPECT_THROW(RestoredName(c.dnaName), Failure);
    } else {
        EXPECT_EQ(RestoredName(c.dnaName), c.restored);
    }
}

// Characters and bytes part ways here. In the Cyrillic case "x" and the dot are followed by three
// letters of two bytes each: dropping four bytes would leave the dot and one letter behind,
// dropping four characters leaves "x". The cut-off sequence counts two for its two bytes, six with
// ".dna". The literal before "abc" is split because a, b and c are hex digits and would join the
// escape before them.
INSTANTIATE_TEST_SUITE_P(
    Table, RestoredNames,
    ::testing::Values(RestoreCase{"ascii", "photo.jpg.dna", 13, "photo.jpg"},
                      RestoreCase{"two_byte_letter", "\xC3\xA9.dna", 5, "\xC3\xA9"},
                      RestoreCase{"cyrillic_extension", "x.\xD0\x94\xD0\x9D\xD0\x9A", 5, "x"},
                      RestoreCase{"four_byte_letter_kept_whole", "\xF0\x9F\x98\x80.dna", 5, "\xF0\x9F\x98\x80"},
                      RestoreCase{"latin1_byte_is_a_character", "\xB5.dna", 5, "\xB5"},
                      RestoreCase{"latin1_extension", "a.\xE9\xE9\xE9", 5, "a"},
                      RestoreCase{"overlong_form_is_two_characters", "\xC0\x80.dna", 6, "\xC0\x80"},
                      RestoreCase{"cut_off_sequence_is_its_bytes", "\xE2\x82.dna", 6, "\xE2\x82"},
                      RestoreCase{"stray_continuation_bytes", "\x80\x80.dna", 6, "\x80\x80"},
                      RestoreCase{"surrogate_is_three_characters", "\xED\xA0\x80.dna", 7, "\xED\xA0\x80"},
                      RestoreCase{"four_characters", "abcd", 4, ""},
                      RestoreCase{"four_characters_in_five_bytes", "\xC3\xA9" "abc", 4, ""},
                      RestoreCase{"empty", "", 0, ""}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST(RestoredPaths, KeepTheFolderAndShortenTheLastPart) {
    EXPECT_EQ(RestoredPath("dir/sub/photo.jpg.dna"), "dir/sub/photo.jpg");
    EXPECT_EQ(RestoredPath("/abs/\xB5.dna"), "/abs/\xB5");
    EXPECT_THROW(RestoredPath("longfolder/x.dn"), Failure);  // the folder lends no characters
    // The part after the last slash is empty, zero characters, so the path is refused and the
    // folder's name is not shortened in its place.
    EXPECT_THROW(RestoredPath("x.dna/"), Failure);
}

struct DisplayCase {
    const char* name;
    std::string raw;
    std::string shown;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class DisplayNames : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayNames, ShowControlCharactersAndForeignBytesEscaped) {
    EXPECT_EQ(DisplayName(GetParam().raw), GetParam().shown);
}

// A name with nothing to escape is shown bare, even with spaces and quotes. Otherwise it becomes
// shell words side by side: plain stretches in '...', escaped bytes in $'...', in octal where no
// short form such as \n serves, so 0xB5 gives \265. The C1 control is valid UTF-8 and still
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayNames,
    ::testing::Values(DisplayCase{"plain", "photo.jpg.dna", "photo.jpg.dna"},
                      DisplayCase{"spaces_and_quotes_of_a_plain_name", "my 'file'.dna", "my 'file'.dna"},
                      DisplayCase{"utf8_letters", "\xD0\x94\xD0\x9D\xD0\x9A.dna", "\xD0\x94\xD0\x9D\xD0\x9A.dna"},
                      DisplayCase{"line_break", "a\nb", "'a'$'\\n''b'"},
                      DisplayCase{"escape_sequence", "\x1B[2Jx", "$'\\033''[2Jx'"},
                      DisplayCase{"carriage_return_fakes_a_line", "ok\rquenlix-cli: done", "'ok'$'\\r''quenlix-cli: done'"},
                      DisplayCase{"quote_beside_a_control", "it's\t", "'it'\\''s'$'\\t'"},
                      DisplayCase{"latin1_byte", "\xB5.dna", "$'\\265''.dna'"},
                      DisplayCase{"c1_control", "a\xC2\x9B" "31m", "'a'$'\\302\\233''31m'"},
                      DisplayCase{"delete", "x\x7F", "'x'$'\\177'"}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix
