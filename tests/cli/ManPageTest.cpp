// The manual pages against the program: the SYNOPSIS of quenlix-cli(1)
// lists the commands and options of the command table, and every page's
// header, like the AppStream release, carries the project's version.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/CommandLine.h"

namespace quenlix::cli {
namespace {

const std::filesystem::path kPackaging = std::filesystem::path(QUENLIX_SOURCE_DIR) / "packaging";
const std::filesystem::path kManPage = kPackaging / "quenlix-cli.1";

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
            inside = line == ".SH SYNOPSIS";
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Each synopsis entry, from a line ".B quenlix-cli [COMMAND]" to the next:
// the command ("" for the tool's own line) and the options it names, with
// roff's "\-" read as "-".
std::map<std::string, std::set<std::string>> SynopsisEntries(const std::vector<std::string>& lines) {
    static const std::regex start(R"(^\.B quenlix-cli(?: (\S+))?\s*$)");
    static const std::regex option(R"((--?[A-Za-z0-9][A-Za-z0-9-]*))");
    std::map<std::string, std::set<std::string>> entries;
    std::set<std::string>* current = nullptr;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, start)) {
            current = &entries[match[1].str()];
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        const std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        for (auto it = std::sregex_iterator(plain.begin(), plain.end(), option); it != std::sregex_iterator(); ++it) {
            current->insert((*it)[1].str());
        }
    }
    return entries;
}

std::string Forms(const OptionSpec& option) {
    std::string forms = "--" + std::string(option.longName);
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
    static const std::regex header(R"re(^\.TH\s+\S+\s+\S+\s+(?:"[^"]*"|\S+)\s+"Quenlix ([^"]+)")re");
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kPackaging)) {
        if (entry.path().extension() != ".1") {
            continue;
        }
        ++pages;
        std::istringstream page(ReadText(entry.path()));
        std::string line;
        while (std::getline(page, line) && !line.starts_with(".TH")) {
        }
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, header)) << entry.path() << " has no header with the version";
        EXPECT_EQ(match[1].str(), QUENLIX_VERSION) << entry.path() << ": the version of project() in CMakeLists.txt";
    }
    EXPECT_GE(pages, 1);
}

// An AppStream file's newest release, the first one listed, is this version.
TEST(PackagingVersion, AppStreamReleaseIsTheProjectVersion) {
    static const std::regex release(R"re(<release\s[^>]*version="([^"]+)")re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kPackaging)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".metainfo.xml") && !name.ends_with(".appdata.xml")) {
            continue;
        }
        const std::string text = ReadText(entry.path());
        std::smatch match;
        if (std::regex_search(text, match, release)) {
            EXPECT_EQ(match[1].str(), QUENLIX_VERSION) << entry.path() << ": the version of project() in CMakeLists.txt";
        }
    }
}

}  // namespace
}  // namespace quenlix::cli
