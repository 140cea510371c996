#pragma once
// The beam search behind inner::Decode, as a class that keeps its buffers
// from one cluster to the next (a thread decodes many clusters with one).

#include <cstdint>
#include <span>
#include <vector>

#include "pool/inner/InnerCode.h"

namespace quenlix::pool::inner {

// The hash chain: SplitMix64's finalizer, a bijection on 64 bits.
inline std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
inline std::uint64_t StartState(std::uint64_t key) { return Mix(key + 0x9E3779B97F4A7C15ULL); }
inline std::uint64_t NextState(std::uint64_t state, unsigned value) { return Mix(state + value + 1); }
inline std::uint8_t LetterOf(std::uint64_t state, unsigned value) {
    return static_cast<std::uint8_t>(((state >> 62) + value) & 3);
}

class InnerDecoder {
public:
    InnerDecoder(const InnerShape& shape, const DecodeOptions& options = {});
    Decoded Decode(std::span<const ClusterRead> reads);
    CheckedDecoded DecodeChecked(std::span<const ClusterRead> reads, const MessageCheck& accepts, int widenings = 2);
    // The cost of the best path over the first `letters` letters only, a
    // narrow beam and a few reads: enough to tell which way round a
    // cluster's reads run at a fraction of a whole search.
    int ProbeCost(std::span<const ClusterRead> reads, int letters);
    // The letters of the best path of the last search or probe, as deep as
    // it went: the oligo's letters where that path is the true one.
    std::vector<std::uint8_t> BestLetters() const;
    int Letters() const { return static_cast<int>(schedule_.size()); }

private:
    // A read as the columns see it: its letters and the cost of reading
    // each one where the oligo has another letter.
    struct PreparedRead {
        std::vector<std::int16_t> letters;   // padded by `pad` places either side
        std::vector<std::int16_t> mismatch;
        int length = 0;
        int pad = 0;
    };
    struct Hypothesis {
        std::uint64_t state;
        std::int32_t cost;
        std::int32_t trace;  // its entry in trace_
    };
    struct TraceEntry {
        std::int32_t parent;
        std::uint8_t value;
    };

    void PrepareReads(std::span<const ClusterRead> reads);
    // Where read r's band starts at depth i: at i - band, never past the
    // place where its last letter would fall out of the band.
    int BandStart(int read, int depth) const;
    // The columns of one group of reads (kLanes of them, one a lane) at
    // `depth` after the oligo letter `letter`, from their columns at
    // depth - 1; returns the sum of their least costs. Columns are passed
    // at their row 0, a side row before it and after its last.
    int Advance(int group, std::uint8_t letter, const std::int16_t* previous, std::int16_t* next) const;
    // What Advance needs of each group at `depth`, the same for every
    // hypothesis: the cost of each band cell's read letter against each of
    // the four oligo letters, and which reads' bands moved on a place.
    void PrepareDepth(int depth);
    // The same for a group some of whose bands stopped at their read's end,
    // worked out cell by cell.
    void PrepareStoppedGroup(int group, int depth);
    // Sets out, from the best, the children within `bound` that the beam
    // keeps, in order_.
    void ChooseChildren(int bound);
    void Search(int beam);
    void Start();
    void Step(int depth);
    Decoded Finish();
    void MessageOf(std::int32_t trace, std::vector<std::uint8_t>& message) const;

    InnerShape shape_;
    DecodeOptions options_;
    std::vector<std::uint8_t> schedule_;
    int width_ = 0;  // cells of a column: 2 * band + 1
    // The reads' columns are searched side by side, one read a lane, a
    // group of kLanes reads at a time: the insertions run down a column
    // cell after cell, and across reads that chain is one chain of vector
    // operations rather than one per read. A group's columns in memory:
    // rows of kLanes cells (one cell of each read), the band's rows and one
    // row of kUnreached either side.
    static constexpr int kLanes = 8;
    int groups_ = 0;
    std::size_t GroupStride() const { return (static_cast<std::size_t>(width_) + 2) * kLanes; }
    std::size_t Stride() const { return static_cast<std::size_t>(groups_) * GroupStride(); }
    // Every read place's cost against each oligo letter, [group][letter]
    // [place][lane] over the padded reads: while a group's bands move on a
    // place a depth (until the first of its reads ends), a depth's costs
    // are a window of it.
    std::vector<std::int16_t> readCosts_;
    std::size_t readPlaces_ = 0;
    std::vector<int> movingUntil_;  // per group: the last depth at which every band moved on
    // By the last PrepareDepth, per group: where its costs for letter 0
    // start, rows of kLanes cells, and how far on those of the next letter;
    // whether every lane's band moved on, and where not, [lane] all ones
    // for those that did (else zero).
    std::vector<const std::int16_t*> groupCosts_;
    std::vector<std::size_t> letterStride_;
    std::vector<char> groupShifted_;
    std::vector<std::int16_t> stoppedCosts_, stoppedShifts_;  // [group][letter][row][lane], [group][lane]
    std::vector<std::int32_t> costCounts_;  // ChooseChildren's count of children by cost

    std::vector<PreparedRead> reads_;
    int pruneMargin_ = 0, doubtMargin_ = 0;
    int beamWidth_ = 0;

    std::vector<Hypothesis> beam_, children_;
    std::vector<std::uint8_t> childValues_;
    std::vector<std::int16_t> columns_, childColumns_;  // [hypothesis][read][cell]
    std::vector<std::int32_t> order_;
    std::vector<TraceEntry> trace_;
};

}  // namespace quenlix::pool::inner
