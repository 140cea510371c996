#pragma once
// Small fixtures shared by the core tests: a scratch folder that is also the
// current folder, file helpers, a chooser that answers from a script, and a
// limit on file sizes that makes writes fail as on a full disk.

#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "workspace/FileChooser.h"
#include "workspace/Workspace.h"

namespace quenlix::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, hidden ones included: a failed command must leave
// neither its output nor a half-written hidden file beside its files.
inline std::set<std::string> NamesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline std::string RandomBytes(std::size_t count, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// A chooser whose dialog answers from a queue: a path, or a cancel.
class ScriptedChooser : public FileChooser {
public:
    void AnswerWith(const std::string& path) { answers_.emplace_back(path); }
    void AnswerCancel() { answers_.emplace_back(std::nullopt); }
    int TimesAsked() const { return asked_; }

protected:
    std::optional<std::string> AskForFile() override {
        ++asked_;
        if (answers_.empty()) {
            ADD_FAILURE() << "the dialog was shown without a scripted answer";
            return std::nullopt;
        }
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    std::deque<std::optional<std::string>> answers_;
    int asked_ = 0;
};

// A bar that counts its growths.
class CountingBar : public ProgressBar {
public:
    float Width() const override { return width_; }
    void SetWidth(float width) override {
        if (width > width_) {
            ++growths;
        }
        width_ = width;
    }
    int growths = 0;

private:
    float width_ = 1.0F;
};

// A scratch folder, made the current folder for the test (the choosers
// change it, and the translations write bare names into it).
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests have a '/' in their names: one folder level.
        std::string name = std::string("quenlix-") + info->test_suite_name() + "-" + info->name() + "-" +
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

// A workspace with scripted choosers and a counting bar.
struct ScriptedWorkspace {
    ScriptedChooser fileChooser;
    ScriptedChooser dnaChooser;
    ScriptedChooser rnaChooser;
    CountingBar bar;
    Workspace ws{fileChooser, dnaChooser, rnaChooser, bar};
};

// While alive, files cannot grow past `bytes`: a write beyond fails as it
// does on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previousHandler_;
};

// The id of a process that has ended and been waited for: no process has
// it now (until the system hands it out again, which takes a while).
inline pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Runs `check` in a child process without root's rights (as "nobody" when
// the tests run as root), so that file permissions apply. The check returns
// an empty text on success, else what went wrong.
template <class Check>
std::string WithoutRootRights(Check check) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        const std::string problem = check();
        const ssize_t ignored = ::write(pipeFds[1], problem.data(), problem.size());
        (void)ignored;
        ::_exit(problem.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string problem;
    char chunk[256];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        problem.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && problem.empty())) {
        return "the check's process failed (status " + std::to_string(status) + ")";
    }
    return problem;
}

}  // namespace quenlix::testing
