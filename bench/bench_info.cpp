// Prints which of the code's kernel sets this processor runs, for the
// heading of the benchmark's table.

#include <cstdio>
#include <string>

#include "kernels/KernelSet.h"

int main() {
    std::puts(std::string(quenlix::kernels::ActiveKernelName()).c_str());
    return 0;
}
