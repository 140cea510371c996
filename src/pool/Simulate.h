#pragma once
// A seeded sequencing run of a pool: each oligo lost with probability
// `dropout`, each kept one read a Poisson(coverage) number of times, each
// read with per-letter substitutions, insertions and deletions, reverse-
// complemented with probability `reverse`, all reads in shuffled order.
// The same seed and pool give the same bytes, whatever the number of
// threads that make the reads.
//
// The nanopore profile reads the same pool as a nanopore run would: an
// oligo's mean reads vary log-normally around `coverage` before the Poisson
// draw; insertions and deletions are `runFactor` times likelier on a letter
// beside an equal one (the rates given stay the means over an oligo's
// letters); a read may be cut short at one end and may carry letters of the
// sequencing adapter at either end, which go through the errors too; and
// FASTQ qualities are lower on the letters in error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix::pool {

enum class ReadProfile { kPlain, kNanopore };

struct NanoporeModel {
    double runFactor = 3;         // an indel's chance on a letter beside an equal one, against one that is not
    double coverageSpread = 0.5;  // the standard deviation of the log of an oligo's mean reads
    double trimmed = 0.05;        // chance that a read is cut short at one end
    double trimmedMost = 0.3;     // the largest share of the oligo a cut takes
    double flanked = 0.3;         // chance, at each end of a read, of adapter letters there
    int flankMost = 20;           // adapter letters at most at one end
    // The adapter's last letters go before a read, the other's first after it.
    std::string leadAdapter = "AATGTACTTCGTTCAGTTACGTATTGCT";
    std::string trailAdapter = "AGCAATACGTAACTGAACGAAGTACATT";
};

struct SimulateOptions {
    std::uint64_t seed = 1;
    double coverage = 10;
    double dropout = 0;
    double substitution = 0;
    double insertion = 0;
    double deletion = 0;
    double reverse = 0;
    bool fastq = false;
    ReadProfile profile = ReadProfile::kPlain;
    NanoporeModel nanopore;  // read only with the nanopore profile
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

// Throws std::invalid_argument for a rate outside [0, 1], a coverage
// outside (0, 1000] or a nanopore model out of its ranges.
void CheckSimulateOptions(const SimulateOptions& options);

// `write` is called on the calling thread, with the reads in order.
SimulateSummary Simulate(const OligoSet& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write);
SimulateSummary Simulate(const std::vector<std::string>& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write);

}  // namespace quenlix::pool
