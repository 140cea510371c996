#pragma once
// A seeded sequencing run of a pool: each oligo lost with probability
// `dropout`, each kept one read a Poisson(coverage) number of times, each
// read with per-letter substitutions, insertions and deletions, reverse-
// complemented with probability `reverse`, all reads in shuffled order.
// The same seed and pool give the same bytes, whatever the number of
// threads that make the reads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
    unsigned threads = 0;  // threads that make the reads; 0: engine::ThreadsFor's rule
    // Told the number of reads before the first is written (for progress).
    std::function<void(std::uint64_t reads)> readCount;
};

struct SimulateSummary {
    std::uint64_t oligos = 0, lost = 0, reads = 0;
};

// The oligos of a pool, end to end in large blocks, two bits a letter
// when an oligo has only G, A, T and C (as a pool's oligos have), as they
// came otherwise: a pool of millions of oligos costs about a quarter of its
// letters.
class OligoSet {
public:
    void Add(std::string_view letters);
    std::size_t size() const { return places_.size(); }
    // Where oligo i's letters are stored, their first bytes asked for from
    // memory, to be read by Letters a little later.
    struct Stored {
        const char* bytes;
        std::uint64_t length;  // letters
        bool packed;           // two bits a letter
    };
    Stored Locate(std::size_t i) const;
    void PrefetchPlace(std::size_t i) const { __builtin_prefetch(&places_[i]); }
    // The letters: in `scratch` (its size kept or grown) when they are
    // stored two bits a letter, where they are stored otherwise.
    static std::string_view Letters(const Stored& stored, std::string& scratch);
    std::string_view Letters(std::size_t i, std::string& scratch) const { return Letters(Locate(i), scratch); }

private:
    struct Place {
        std::uint32_t block, offset;
        std::uint64_t length : 63;  // letters
        std::uint64_t packed : 1;
    };
    const char* BytesOf(const Place& place) const { return blocks_[place.block].get() + place.offset; }
    char* Store(std::size_t bytes);

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockSpace_ = 0;  // bytes still free in the last block
    std::size_t blockUsed_ = 0;
    std::vector<Place> places_;
};

// Throws std::invalid_argument for a rate outside [0, 1] or a coverage
// outside (0, 1000].
void CheckSimulateOptions(const SimulateOptions& options);

// `write` is called on the calling thread, with the reads in order.
SimulateSummary Simulate(const OligoSet& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write);
SimulateSummary Simulate(const std::vector<std::string>& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write);

}  // namespace quenlix::pool
