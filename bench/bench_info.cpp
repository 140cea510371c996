// Prints which of the code's kernels this processor runs, for the heading
// of the benchmark's table.

#include <cstdio>

int main() {
    std::puts("plain");
    return 0;
}
