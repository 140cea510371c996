// Speed of every kernel set of this processor, one thread, on blocks in
// memory: GB/s of input per job and set, and each set's speed as a multiple
// of the plain reference. Run by hand:
//   kernels_bench [MiB of input, default 32] [KiB a block]
// With a block size, each job runs block after block over the input and
// writes every block's result over the last one's, as the engines do, so
// the results stay in the processor's caches; without, in one call with
// results as large as the input allows (bound by the memory's bandwidth).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernels/KernelSet.h"

namespace {

using quenlix::kernels::AvailableKernels;
using quenlix::kernels::KernelSet;

constexpr int kRuns = 7;

struct Inputs {
    std::vector<std::uint8_t> bytes;  // random bytes
    std::vector<char> letters;        // random DNA letters
    std::vector<char> lines;          // the same letters broken into lines of 60
};

Inputs MakeInputs(std::size_t size) {
    std::mt19937_64 generator(1);
    Inputs in;
    in.bytes.resize(size);
    for (auto& b : in.bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    in.letters.resize(size);
    for (auto& c : in.letters) {
        c = "GATC"[generator() % 4];
    }
    in.lines = in.letters;
    for (std::size_t i = 60; i < size; i += 61) {
        in.lines[i] = '\n';
    }
    return in;
}

// The fastest of kRuns runs, in GB/s of `inputBytes`.
template <class Job>
double BestRate(std::size_t inputBytes, Job job) {
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        job();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        best = std::min(best, seconds.count());
    }
    return static_cast<double>(inputBytes) / best / 1e9;
}

struct Row {
    const char* job;
    std::vector<double> rates;  // one per set
};

}  // namespace

// Runs job(offset, bytes) over [0, size) in blocks of `block` bytes (a
// multiple of twelve, so that every block but the last holds whole groups
// and codons).
template <class Job>
void InBlocks(std::size_t size, std::size_t block, Job job) {
    for (std::size_t offset = 0; offset < size; offset += block) {
        job(offset, std::min(block, size - offset));
    }
}

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const std::size_t size = mib << 20;
    const std::size_t block =
        argc > 2 ? std::max<std::size_t>(12, (std::strtoul(argv[2], nullptr, 10) << 10) / 12 * 12) : size;
    const Inputs in = MakeInputs(size);
    std::vector<char> letters(4 * size);
    std::vector<std::uint8_t> bytes(size / 4);
    std::vector<char> text(std::max<std::size_t>(size, quenlix::kernels::kLabelRoom * (size / 3)));
    std::array<std::int64_t, 256> counts{};
    volatile std::size_t sink = 0;

    std::vector<Row> rows = {{"encode (random bytes)", {}},      {"decode (letters)", {}},
                             {"decode (lines of 60)", {}},       {"transcribe (letters)", {}},
                             {"transcribe (lines of 60)", {}},   {"translate (letters)", {}},
                             {"translate (lines of 60)", {}},    {"count (random bytes)", {}}};
    const auto sets = AvailableKernels();
    for (const KernelSet* set : sets) {
        std::size_t r = 0;
        const auto rate = [&](auto job) { return BestRate(size, [&] { InBlocks(size, block, job); }); };
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            set->encode(in.bytes.data() + at, n, letters.data());
        }));
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            set->decode(in.letters.data() + at, n / 4, bytes.data());
        }));
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            set->decode(in.lines.data() + at, n / 4, bytes.data());
        }));
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            sink = set->transcribe(in.letters.data() + at, n, text.data());
        }));
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            sink = set->transcribe(in.lines.data() + at, n, text.data());
        }));
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            sink = set->translate(in.letters.data() + at, n / 3, text.data());
        }));
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            sink = set->translate(in.lines.data() + at, n / 3, text.data());
        }));
        rows[r++].rates.push_back(rate([&](std::size_t at, std::size_t n) {
            set->count(in.bytes.data() + at, n, counts.data());
        }));
    }

    if (block < size) {
        std::printf("%zu MiB of input in blocks of %zu KiB, one thread, best of %d runs; GB/s of input (x plain)\n", mib,
                    block >> 10, kRuns);
    } else {
        std::printf("%zu MiB of input, one thread, best of %d runs; GB/s of input (x plain)\n", mib, kRuns);
    }
    std::printf("%-26s", "job");
    for (const KernelSet* set : sets) {
        std::printf(" %16s", set->name);
    }
    std::printf("\n");
    for (const Row& row : rows) {
        std::printf("%-26s", row.job);
        for (const double rate : row.rates) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "%.2f (x%.1f)", rate, rate / row.rates.front());
            std::printf(" %16s", cell);
        }
        std::printf("\n");
    }
    return sink == 0 && counts[0] < 0;
}
