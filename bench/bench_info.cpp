// Prints the kernel set this processor runs and the threads a large job
// uses, for the heading of the benchmark's table: "KERNEL THREADS". Like
// the front ends it reads the number from QUENLIX_THREADS, or else takes
// the engines' own rule.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/Workers.h"
#include "kernels/KernelSet.h"

int main() {
    const char* forced = std::getenv("QUENLIX_THREADS");
    const std::optional<unsigned> requested = forced ? quenlix::engine::ParseThreadCount(forced) : std::nullopt;
    std::printf("%s %u\n", std::string(quenlix::kernels::ActiveKernelName()).c_str(),
                quenlix::engine::ThreadsFor(requested.value_or(0)));
    return 0;
}
