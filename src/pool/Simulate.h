#pragma once
// A seeded sequencing run of a pool: each oligo lost with probability
// `dropout`, each kept one read a Poisson(coverage) number of times, each
// read with per-letter substitutions, insertions and deletions, reverse-
// complemented with probability `reverse`, all reads in shuffled order.
// The same seed and pool give the same bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quenlix::pool {

struct SimulateOptions {
    std::uint64_t seed = 1;
    double coverage = 10;
    double dropout = 0;
    double substitution = 0;
    double insertion = 0;
    double deletion = 0;
    double reverse = 0;
    bool fastq = false;
};

struct SimulateSummary {
    std::uint64_t oligos = 0, lost = 0, reads = 0;
};

// Throws std::invalid_argument for a rate outside [0, 1] or a coverage
// outside (0, 1000].
void CheckSimulateOptions(const SimulateOptions& options);

SimulateSummary Simulate(const std::vector<std::string>& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write);

}  // namespace quenlix::pool
