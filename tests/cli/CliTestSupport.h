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
// the programs run and write. Its name is made of the test's name with the
// slashes of parameterised tests taken out, so it is one folder that goes
// away whole at the end.
class CliScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("quenlix-cli-") + info->test_suite_name() + "-" + info->name() + "-" +
                           std::to_string(::getpid());
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

    std::filesystem::path dir_;

private:
    std::filesystem::path previous_;
};

}  // namespace quenlix::clitest
