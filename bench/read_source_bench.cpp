// The reading of recover's reads alone: every record of a file through
// pool::ReadSource on a given number of threads, timed, with a checksum of
// the reads so that runs on different thread counts can be compared.
// Usage: read_source_bench FILE [THREADS] [RUNS]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pool/ReadSource.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_source_bench FILE [THREADS] [RUNS]\n");
        return 2;
    }
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        quenlix::pool::ReadSource reads(argv[1], {threads});
        std::uint64_t count = 0, letters = 0, sum = 0;
        std::string_view read;
        while (reads.Next(read)) {
            ++count;
            letters += read.size();
            sum = sum * 1000003 + static_cast<unsigned char>(read.front()) + read.size();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s threads %u: %.3f s, %llu reads, %llu letters, sum %016llx\n", argv[1], threads, seconds,
                    static_cast<unsigned long long>(count), static_cast<unsigned long long>(letters),
                    static_cast<unsigned long long>(sum));
    }
    return 0;
}
