#pragma once
// What the command-line tests share: the file helpers and the Workspace of
// the core tests, the runner of the built program, a scratch folder, and a
// look at a folder.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "../core/TestSupport.h"
#include "CliRunner.h"

namespace quenlix::clitest {

using quenlix::testing::RandomBytes;
using quenlix::testing::ReadFile;
using quenlix::testing::WriteFile;

// The names in a folder, hidden ones included: a failed run must leave
// neither its output nor a half-written hidden file behind.
inline std::set<std::string> NamesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A scratch folder of its own for each test, made the current folder, where
// the programs run and write.
using CliScratchFolder = quenlix::testing::ScratchFolder;

}  // namespace quenlix::clitest
