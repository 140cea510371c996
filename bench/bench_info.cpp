// Prints the kernel set this processor runs and the threads a large job
// uses, for the heading of the benchmark's table: "KERNEL THREADS".

#include <cstdio>
#include <string>

#include "engine/Workers.h"
#include "kernels/KernelSet.h"

int main() {
    std::printf("%s %u\n", std::string(quenlix::kernels::ActiveKernelName()).c_str(),
                quenlix::engine::DefaultThreads());
    return 0;
}
