// Writes quenlix-cli's bash completion, made from its command table, to
// standard output; the build installs it where bash-completion looks.

#include <cstdio>

#include "cli/BashCompletion.h"

int main() {
    const std::string script = quenlix::cli::BashCompletionScript(quenlix::cli::Commands());
    const bool written = std::fwrite(script.data(), 1, script.size(), stdout) == script.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
