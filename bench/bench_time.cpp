// Runs one shell command and prints its wall-clock seconds and the peak
// resident memory of its largest process in KiB: "SECONDS KIB". Standard
// output of the command goes to /dev/null, its standard error is shown only
// when it fails; a command that runs longer than the limit is killed and
// counts as failed.
//   bench_time LIMIT_SECONDS shell "SHELL COMMAND"
//   bench_time LIMIT_SECONDS direct "PROGRAM ARGUMENT..."   (split at blanks)
// Measured here rather than through time(1) and timeout(1), whose own
// start-up costs as much as the shortest commands take; "direct" spares the
// shell's start-up too, for a pair of commands that both need none.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "shell") != 0 && std::strcmp(argv[2], "direct") != 0)) {
        std::fprintf(stderr, "usage: bench_time LIMIT_SECONDS shell|direct \"COMMAND\"\n");
        return 2;
    }
    const char* command = argv[3];
    std::vector<std::string> words;
    std::istringstream split(command);
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    std::vector<char*> directArgv;
    for (std::string& word : words) {
        directArgv.push_back(word.data());
    }
    directArgv.push_back(nullptr);
    const bool direct = std::strcmp(argv[2], "direct") == 0 && !words.empty();
    const unsigned limit = static_cast<unsigned>(std::atoi(argv[1]));
    FILE* errors = std::tmpfile();
    if (errors == nullptr) {
        std::perror("tmpfile");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(fileno(errors), STDERR_FILENO);
        setpgid(0, 0);
        if (direct) {
            execvp(directArgv[0], directArgv.data());
        } else {
            execl("/bin/bash", "bash", "-c", command, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    signal(SIGALRM, [](int) {});
    alarm(limit);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        std::fprintf(stderr, "bench_time: over %u s: %s\n", limit, command);
        return 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::rewind(errors);
        char line[4096];
        while (std::fgets(line, sizeof line, errors) != nullptr) {
            std::fputs(line, stderr);
        }
        return 1;
    }
    std::printf("%.4f %ld\n", seconds.count(), usage.ru_maxrss);
    return 0;
}
