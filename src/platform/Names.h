#pragma once
// The rules for names that both front ends share: the name a DNA text is
// restored under, and how a name is shown in a message.
//
// Names are bytes. They are cut into characters as UTF-8 where they are
// valid UTF-8; every byte that does not begin a valid UTF-8 sequence (a
// Latin-1 name, say) counts as one character of its own, so every name has
// a length in characters and can be shortened by characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlix {

// The number of characters of `name` under the rule above.
std::size_t CharacterCount(std::string_view name);

// `dnaName` without its last four characters. Fails (Failure) for a name
// of fewer than five characters, which leaves no usable name.
std::string RestoredName(const std::string& dnaName);

// The same rule on a path: the folder stays, the last part loses four
// characters.
std::string RestoredPath(const std::string& dnaPath);

// A name as a message shows it. A name of printable characters is shown as
// it is; one that holds control characters (escape sequences, line breaks)
// or bytes that are not UTF-8 is quoted as the shell would need it, with
// those bytes escaped ('a'$'\n''b'), as ls and the other core utilities
// show such names, so that printing it cannot move the cursor, clear the
// screen or fake a line of its own.
std::string DisplayName(std::string_view name);

// The same, in single quotes for a name inside a sentence ("record 'a'"):
// a name that DisplayName quotes already is shown as it quotes it. For
// every name that comes from inside a file (a record's name, a pool's
// recorded name), as much as for file names.
std::string QuotedName(std::string_view name);

}  // namespace quenlix
