#pragma once
// What the command-line tests share: the file helpers and the Workspace of
// the core tests, the runner of the built program, a scratch folder, and a
// look at a folder.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "support/TestSupport.h"
#include "support/CliRunner.h"

namespace quenlix::clitest {

using quenlix::testing::RandomBytes;
using quenlix::testing::ReadFile;
using quenlix::testing::WriteFile;

using quenlix::testing::NamesIn;

// A scratch folder of its own for each test, made the current folder, where
// the programs run and write.
using CliScratchFolder = quenlix::testing::ScratchFolder;

}  // namespace quenlix::clitest
