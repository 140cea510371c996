// The folders of src/ stand in layers, and a file may include headers of
// its own folder and of the layers below it, never above or beside it: a
// lower layer cannot come to depend on a higher one unseen, as every
// library exports src/ as its include root. The order is written down here
// and in ARCHITECTURE.md, and the two must agree.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace quenlix::testing {
namespace {

// Lowest first. Folders on one level are siblings: neither may include the
// other. Files directly in src/ (main.cpp) stand above everything.
const std::map<std::string, int> kLayerOf = {
    {"platform", 0},   // files, the fault seam, names in messages
    {"letters", 1},    // the letter tables
    {"kernels", 2},    // block kernels over the tables
    {"engine", 3},     // one engine per command, blocks on threads
    {"workspace", 4},  // the window's core: Workspace, channels, slots
    {"codec", 5},      // the two translations on the Workspace
    {"tools", 5},      // the sequence tools, the record reader
    {"pool", 6},       // oligo pools
    {"ui", 7},         // the window
    {"cli", 7},        // the command line
};
constexpr int kTopLevel = 8;

struct UpwardInclude {
    std::string file;  // relative to src/
    int line = 0;
    std::string included;
    std::string why;
    bool operator==(const UpwardInclude&) const = default;
};

std::string FirstComponent(const std::string& path) {
    const std::size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The path of an `#include "..."` or `#include <...>` line. (Read by hand:
// std::regex trips g++ 12's -Wmaybe-uninitialized under the sanitizers.)
std::optional<std::string> IncludedPath(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return std::nullopt;
    const std::size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(at + 1, end - at - 1);
}

// A row "LEVEL  FOLDER/ ..." of the written layer order.
std::optional<std::pair<int, std::string>> LayerRow(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at]))) return std::nullopt;
    const std::size_t digits = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    const int level = std::stoi(line.substr(digits, at - digits));
    const std::size_t name = line.find_first_not_of(" \t", at);
    if (name == std::string::npos || name == at) return std::nullopt;
    std::size_t end = name;
    while (end < line.size() && line[end] >= 'a' && line[end] <= 'z') ++end;
    if (end == name || end >= line.size() || line[end] != '/') return std::nullopt;
    return std::pair{level, line.substr(name, end - name)};
}

// Every #include of every source file under `src` that points up or
// sideways in `layers`, and every file in a folder that `layers` lacks.
std::vector<UpwardInclude> IncludesAgainstTheOrder(const std::filesystem::path& src,
                                                   const std::map<std::string, int>& layers) {
    std::vector<UpwardInclude> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
            continue;
        }
        const std::string file = std::filesystem::relative(entry.path(), src).generic_string();
        const std::string folder = FirstComponent(file);
        int level = kTopLevel;
        if (!folder.empty()) {
            const auto known = layers.find(folder);
            if (known == layers.end()) {
                found.push_back({file, 0, "", "its folder has no place in the layer order"});
                continue;
            }
            level = known->second;
        }
        std::ifstream in(entry.path());
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            const std::optional<std::string> path = IncludedPath(text);
            if (!path) {
                continue;
            }
            const std::string& included = *path;
            const std::string target = FirstComponent(included);
            const auto known = layers.find(target);
            if (target.empty() || target == folder || known == layers.end()) {
                continue;  // its own folder, or not the program's (a system or library header)
            }
            if (known->second >= level) {
                found.push_back({file, line, included,
                                 target + (known->second == level ? " stands beside " : " stands above ") +
                                     (folder.empty() ? "src/" : folder)});
            }
        }
    }
    return found;
}

std::string Listed(const std::vector<UpwardInclude>& includes) {
    std::ostringstream text;
    for (const UpwardInclude& include : includes) {
        text << "src/" << include.file << ":" << include.line << " includes \"" << include.included << "\": "
             << include.why << "\n";
    }
    return text.str();
}

const std::filesystem::path kSource = QUENLIX_SOURCE_DIR;

TEST(LayerOrder, EveryFolderOfSrcHasItsPlace) {
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(kSource / "src")) {
        if (entry.is_directory()) {
            folders.insert(entry.path().filename().string());
        }
    }
    std::set<std::string> listed;
    for (const auto& [folder, level] : kLayerOf) {
        listed.insert(folder);
    }
    EXPECT_EQ(folders, listed) << "a new folder of src/ takes a place in the order, here and in ARCHITECTURE.md";
}

TEST(LayerOrder, NoIncludePointsUpOrSideways) {
    const std::vector<UpwardInclude> found = IncludesAgainstTheOrder(kSource / "src", kLayerOf);
    EXPECT_TRUE(found.empty()) << Listed(found);
}

// The check itself, on a small tree of its own: it finds what points up,
// what points sideways and a folder out of the order, and nothing else.
class LayerCheck : public ScratchFolder {};

TEST_F(LayerCheck, FindsIncludesThatPointUpOrSidewaysAndFoldersOutOfTheOrder) {
    std::filesystem::create_directories(Path("src/kernels"));
    std::filesystem::create_directories(Path("src/codec"));
    std::filesystem::create_directories(Path("src/extra"));
    WriteFile(Path("src/kernels/Blocks.cpp"),
              "#include \"kernels/Blocks.h\"\n"
              "#include \"letters/NucleotideCode.h\"\n"
              "#include <vector>\n"
              "#include <isa-l/erasure_code.h>\n"
              "  #  include \"tools/SequenceCode.h\"\n"
              "#include <ui/Form1.h>\n"
              "// #include \"cli/Output.h\" in a comment is no include\n");
    WriteFile(Path("src/codec/Code.h"), "#include \"tools/RecordSpool.h\"\n#include \"workspace/Workspace.h\"\n");
    WriteFile(Path("src/extra/New.cpp"), "#include \"platform/Names.h\"\n");
    WriteFile(Path("src/main.cpp"), "#include \"ui/Form1.h\"\n");
    WriteFile(Path("src/kernels/notes.txt"), "#include \"ui/Form1.h\"\n");

    std::vector<UpwardInclude> found = IncludesAgainstTheOrder(Path("src"), kLayerOf);
    std::sort(found.begin(), found.end(), [](const UpwardInclude& a, const UpwardInclude& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    const std::vector<UpwardInclude> expected = {
        {"codec/Code.h", 1, "tools/RecordSpool.h", "tools stands beside codec"},
        {"extra/New.cpp", 0, "", "its folder has no place in the layer order"},
        {"kernels/Blocks.cpp", 5, "tools/SequenceCode.h", "tools stands above kernels"},
        {"kernels/Blocks.cpp", 6, "ui/Form1.h", "ui stands above kernels"},
    };
    EXPECT_EQ(found, expected) << Listed(found);
}

// ARCHITECTURE.md gives the order as lines "LEVEL  FOLDER ..." between two
// marks; it must be this test's.
TEST(LayerOrder, ArchitectureGivesTheSameOrder) {
    std::ifstream in(kSource / "ARCHITECTURE.md");
    ASSERT_TRUE(in) << "ARCHITECTURE.md is missing";
    std::map<std::string, int> written;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("<!-- layer order begins -->") != std::string::npos) {
            inside = true;
        } else if (line.find("<!-- layer order ends -->") != std::string::npos) {
            inside = false;
        } else if (const auto row = inside ? LayerRow(line) : std::nullopt) {
            written[row->second] = row->first;
        }
    }
    EXPECT_EQ(written, kLayerOf);
}

}  // namespace
}  // namespace quenlix::testing
