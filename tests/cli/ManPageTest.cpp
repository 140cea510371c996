// The manual pages against the program: the SYNOPSIS of quenlix-cli(1)
// lists the commands and options of the command table, and every page's
// header carries the project's version.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "cli/CommandLine.h"

namespace quenlix::cli {
namespace {

// Compares the manual pages in the source tree with what the program itself declares. The first
// test cuts the SYNOPSIS out of the page, turns it into a map from command to named options, and
// checks that map against Commands() and CommonOptions() in both directions, gathering the
// differences into one report. The second reads the header line of each section 1 page and
// compares its version with the one built in. The helpers parse only the roff forms these pages
// use, so a new way of writing an entry may need a change here.
const std::filesystem::path kPackaging = std::filesystem::path(QUENLIX_SOURCE_DIR) / "packaging";
// Built from kPackaging, so it must stay below it: constants in one file are initialised in the
// order of their definitions.
const std::filesystem::path kManPage = kPackaging / "quenlix-cli.1";

// A file that cannot be opened gives an empty string, not an error; the synopsis test asserts on
// that.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The SYNOPSIS section, from ".SH SYNOPSIS" to the next ".SH".
std::vector<std::string> SynopsisLines(const std::string& page) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH")) {
            // The heading must match exactly, while any other line starting with ".SH" ends the
            // section. The heading itself is not collected.
            inside = line == ".SH SYNOPSIS";
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string Unescaped(std::string line) {
    // After the erase, `at` stands on the "-" itself, so the search goes on from there: "\-\-png"
    // becomes "-\-png", then "--png".
    for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) {
        line.erase(at, 1);  // roff's "\-" is a "-"
    }
    return line;
}

bool IsNameCharacter(char c) {
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

// The words of a line that are options: "-f", "--png".
std::set<std::string> OptionsIn(const std::string& line) {
    std::set<std::string> options;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A dash inside a word starts nothing, so "quenlix-cli" does not yield an option "-cli".
        const bool starts = line[i] == '-' && (i == 0 || !IsNameCharacter(line[i - 1]));
        if (!starts) {
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && IsNameCharacter(line[end])) {
            ++end;
        }
        const std::string word = line.substr(i, end - i);
        const std::size_t dashes = word.starts_with("--") ? 2 : 1;
        // Drops a bare "-" or "--", which are operands or separators and not options; the size
        // test also keeps word[dashes] in range.
        if (word.size() > dashes && std::isalnum(static_cast<unsigned char>(word[dashes])) != 0) {
            options.insert(word);
        }
        // The loop's ++i then skips the character at `end`, which is no name character and so
        // cannot start an option. In "[-f]" the word runs from 1 to 3 and the scan resumes after
        // the bracket.
        i = end;
    }
    return options;
}

// Each synopsis entry, from a line ".B quenlix-cli [COMMAND]" to the next:
// the command ("" for the tool's own line) and the options it names.
std::map<std::string, std::set<std::string>> SynopsisEntries(const std::vector<std::string>& lines) {
    const std::string start = ".B quenlix-cli";
    std::map<std::string, std::set<std::string>> entries;
    std::set<std::string>* current = nullptr;
    for (const std::string& line : lines) {
        // The added space keeps a longer word that merely begins with quenlix-cli from counting as
        // an entry.
        if (line == start || line.starts_with(start + " ")) {
            std::istringstream rest(line.substr(start.size()));
            std::string command;
            rest >> command;
            // Creates the entry even if no options follow. Keeping the pointer is sound because
            // std::map does not move its elements when others are inserted, and a command with
            // several lines collects into one set.
            current = &entries[command];
        } else if (current != nullptr) {
            // Unescaping must come first: in a raw "\-\-png" the backslash splits the dashes and
            // the option would be read as "-png".
            current->merge(OptionsIn(Unescaped(line)));
        }
    }
    return entries;
}

// The text between `before` and the next `after` in `text`, if any.
std::optional<std::string> Between(const std::string& text, const std::string& before, char after) {
    const std::size_t start = text.find(before);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t from = start + before.size();
    // Searching from `from` passes over the opening quote in `before`: with "Quenlix 1.2" in
    // quotes the result is 1.2.
    const std::size_t end = text.find(after, from);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(from, end - from);
}

std::string Forms(const OptionSpec& option) {
    std::string forms = "--" + std::string(option.longName);
    // A shortName of 0 means the option has only its long form.
    if (option.shortName != 0) {
        forms = std::string("-") + option.shortName + " or " + forms;
    }
    return forms;
}

// What the synopsis lacks and what it names that the program does not
// take, as sentences that say what to change.
std::vector<std::string> Differences(const std::string& entryName, std::span<const OptionSpec> options,
                                     const std::set<std::string>& named) {
    std::vector<std::string> differences;
    const std::string where = entryName.empty() ? "the line of quenlix-cli alone" : "the line of '" + entryName + "'";
    std::set<std::string> known;
    for (const OptionSpec& option : options) {
        const std::string longForm = "--" + std::string(option.longName);
        const std::string shortForm = option.shortName != 0 ? std::string("-") + option.shortName : "";
        known.insert(longForm);
        if (!shortForm.empty()) {
            known.insert(shortForm);
        }
        // Either form is enough, so a synopsis that shows only "-o" does not lack "--output".
        // Below, both forms count as known.
        if (!named.contains(longForm) && (shortForm.empty() || !named.contains(shortForm))) {
            differences.push_back(where + " lacks " + Forms(option));
        }
    }
    for (const std::string& word : named) {
        if (!known.contains(word)) {
            differences.push_back(where + " names " + word + ", which the program does not take there");
        }
    }
    return differences;
}

TEST(ManPage, SynopsisListsTheCommandsAndOptionsOfTheCommandTable) {
    const std::string page = ReadText(kManPage);
    // Stops here, since an empty page would otherwise report every command as lacking a line.
    ASSERT_FALSE(page.empty()) << kManPage << " is missing";
    std::map<std::string, std::set<std::string>> entries = SynopsisEntries(SynopsisLines(page));

    std::vector<std::string> differences;
    for (const CommandSpec& command : Commands()) {
        const std::string name(command.name);
        const auto entry = entries.find(name);
        if (entry == entries.end()) {
            differences.push_back("no line for '" + name + "': add \".B quenlix-cli " + name +
                                  "\" and its options, as for the others");
            continue;
        }
        for (const std::string& difference : Differences(name, command.options, entry->second)) {
            differences.push_back(difference);
        }
        // Matched entries are taken out, so whatever remains for the last loop is a line without a
        // command. The tool's own line, under the empty name, is erased for the same reason.
        entries.erase(entry);
    }
    const auto alone = entries.find("");
    if (alone == entries.end()) {
        differences.push_back("no line for quenlix-cli alone with --help and --version");
    } else {
        for (const std::string& difference : Differences("", CommonOptions(), alone->second)) {
            differences.push_back(difference);
        }
        entries.erase(alone);
    }
    for (const auto& [name, named] : entries) {
        differences.push_back("a line for '" + name + "', which is no command of the program");
    }

    std::string report;
    for (const std::string& difference : differences) {
        report += "\n  " + difference;
    }
    EXPECT_TRUE(differences.empty()) << "the SYNOPSIS of " << kManPage << " and the command table differ:" << report;
}

// The version is written once, in project(); a page's header must carry
// that same one: `.TH NAME SECTION DATE "Quenlix VERSION" ...`.
TEST(PackagingVersion, EveryManPageHeaderCarriesTheProjectVersion) {
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kPackaging)) {
        if (entry.path().extension() != ".1") {
            continue;
        }
        ++pages;
        std::istringstream page(ReadText(entry.path()));
        std::string line;
        // The empty body leaves the ".TH" line in `line` for the search that follows.
        while (std::getline(page, line) && !line.starts_with(".TH")) {
        }
        const std::optional<std::string> version = Between(line, "\"Quenlix ", '"');
        // An ASSERT, because the next line dereferences the optional. A wrong version is only an
        // EXPECT, so the remaining pages are still compared.
        ASSERT_TRUE(version.has_value()) << entry.path() << " has no header with the version";
        EXPECT_EQ(*version, QUENLIX_VERSION) << entry.path() << ": the version of project() in CMakeLists.txt";
    }
    // Without this the test would pass having compared nothing if no page were found.
    EXPECT_GE(pages, 1);
}

}  // namespace
}  // namespace quenlix::cli
