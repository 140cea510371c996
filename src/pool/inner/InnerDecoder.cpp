#include "pool/inner/InnerDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlix::pool::inner {

namespace {

// Column cells no alignment reaches. Costs stay far below it: a column's
// cell is at most (oligo letters + read letters) edits of at most 20 units.
constexpr int kUnreached = 16000;
constexpr int kInsertionCost = kEditCost;  // a read letter with no oligo letter
constexpr int kDeletionCost = kEditCost;   // an oligo letter missing from the read
constexpr std::int16_t kNoLetter = 4;       // beyond the ends of a read

// A substitution costs about log((1 - p) / (p / 3)) for a letter read with
// error probability p = 10^(-q/10), in the units where an edit of a read
// without qualities costs kEditCost (a letter of quality 10 costs about
// that).
std::int16_t MismatchCost(std::uint8_t quality) {
    const double cost = 2.2 + 0.46 * quality;
    return static_cast<std::int16_t>(std::clamp<long>(std::lround(cost), 2, 20));
}

// What the best path may cost at most, per read and oligo letter, for the
// reads to be taken as copies of it. Measured on 39-byte messages: the true
// path of reads with 15 % errors costs up to 0.17 edits a letter; reads of
// no oligo of the code, two or more of them, at least 0.25 (the search
// finds a path near any one read, but not near several that disagree). A
// single read is never refused by this measure: its best path costs about
// 0.07 edits a letter, whatever the read.
constexpr double kFittingEditsPerLetter = 0.22;

// One cell of each of a group's reads.
using Lanes = std::int16_t __attribute__((vector_size(16)));
static_assert(sizeof(Lanes) == 8 * sizeof(std::int16_t));

Lanes Load(const std::int16_t* cells) {
    Lanes lanes;
    std::memcpy(&lanes, cells, sizeof lanes);
    return lanes;
}
void Store(std::int16_t* cells, Lanes lanes) { std::memcpy(cells, &lanes, sizeof lanes); }
Lanes Splat(int value) {
    const auto v = static_cast<std::int16_t>(value);
    return Lanes{v, v, v, v, v, v, v, v};
}
Lanes Min(Lanes a, Lanes b) {
#if defined(__SSE2__)
    return std::bit_cast<Lanes>(_mm_min_epi16(std::bit_cast<__m128i>(a), std::bit_cast<__m128i>(b)));
#else
    const Lanes less = a < b;
    return (a & less) | (b & ~less);
#endif
}
// `mask`'s lanes (all ones or zero) from `ones`, the others from `zeros`.
Lanes Blend(Lanes mask, Lanes ones, Lanes zeros) { return (ones & mask) | (zeros & ~mask); }

// A group's columns one depth on; see InnerDecoder::Advance. Where every
// read's band moved on a place (all but the last letters of a search),
// the cell diagonal to w lies at w in the previous column, and the one
// above it at w + 1; where a band stayed, one place less.
template <bool kAllShifted>
int AdvanceLanes(const std::int16_t* costs, const std::int16_t* shifts, int width, const std::int16_t* previous,
                 std::int16_t* next) {
    constexpr int kLanes = 8;
    const Lanes unreached = Splat(kUnreached);
    const Lanes edit = Splat(kEditCost);
    const Lanes shifted = Load(shifts);
    Lanes above = Load(previous - kLanes), here = Load(previous);
    Lanes carry = unreached, least = unreached;
    for (int w = 0; w < width; ++w) {
        const Lanes below = Load(previous + (w + 1) * kLanes);
        const Lanes diagonal = kAllShifted ? here : Blend(shifted, here, above);
        const Lanes deletion = kAllShifted ? below : Blend(shifted, below, here);
        Lanes value = Min(diagonal + Load(costs + w * kLanes), deletion + edit);
        value = Min(value, unreached);
        // An insertion: a read letter more, from the cell before in the column.
        value = Min(value, carry + edit);
        Store(next + w * kLanes, value);
        carry = value;
        least = Min(least, value);
        above = here;
        here = below;
    }
    int sum = 0;
    for (int lane = 0; lane < kLanes; ++lane) sum += least[lane];
    return sum;
}

}  // namespace

InnerDecoder::InnerDecoder(const InnerShape& shape, const DecodeOptions& options)
    : shape_(shape), options_(options), schedule_(BitSchedule(shape)), width_(2 * std::max(1, options.band) + 1) {
    options_.beam = std::max(0, options_.beam);
    options_.maxReads = std::max(1, options_.maxReads);
}

void InnerDecoder::PrepareReads(std::span<const ClusterRead> reads) {
    const int letters = Letters();
    std::vector<std::size_t> chosen;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        if (reads[k].length > 0) chosen.push_back(k);
    }
    // Reads nearest the oligo's length have the fewest net indels and are
    // the least likely to be cut short.
    std::stable_sort(chosen.begin(), chosen.end(), [&](std::size_t a, std::size_t b) {
        return std::abs(static_cast<long>(reads[a].length) - letters) < std::abs(static_cast<long>(reads[b].length) - letters);
    });
    if (chosen.size() > static_cast<std::size_t>(options_.maxReads)) chosen.resize(static_cast<std::size_t>(options_.maxReads));
    reads_.resize(chosen.size());
    for (std::size_t r = 0; r < chosen.size(); ++r) {
        const ClusterRead& read = reads[chosen[r]];
        // A read longer than the oligo and a band is cut there: what lies
        // beyond is flank, which the free end of the columns ignores anyway.
        const std::size_t length = std::min<std::size_t>(read.length, static_cast<std::size_t>(letters + width_));
        PreparedRead& prepared = reads_[r];
        prepared.length = static_cast<int>(length);
        // Room for a whole band beyond either end, where no letter matches.
        prepared.pad = width_ + 2;
        const std::size_t pad = static_cast<std::size_t>(prepared.pad);
        prepared.letters.assign(length + 2 * pad, kNoLetter);
        prepared.mismatch.assign(length + 2 * pad, kUnreached);
        for (std::size_t j = 0; j < length; ++j) {
            prepared.letters[pad + j] = read.letters[j] & 3;
            prepared.mismatch[pad + j] = read.qualities ? MismatchCost(read.qualities[j]) : static_cast<std::int16_t>(kEditCost);
        }
    }
    const int used = static_cast<int>(reads_.size());
    groups_ = (used + kLanes - 1) / kLanes;
    const std::size_t groups = static_cast<std::size_t>(groups_);
    readPlaces_ = 0;
    for (const PreparedRead& read : reads_) readPlaces_ = std::max(readPlaces_, read.letters.size());
    // Lanes of no read cost nothing; places past a read's padding (where
    // its band never reaches) never match.
    readCosts_.assign(groups * 4 * readPlaces_ * kLanes, 0);
    movingUntil_.assign(groups, std::numeric_limits<int>::max());
    for (std::size_t r = 0; r < reads_.size(); ++r) {
        const PreparedRead& read = reads_[r];
        const std::size_t group = r / kLanes, lane = r % kLanes;
        for (int letter = 0; letter < 4; ++letter) {
            std::int16_t* costs = &readCosts_[((group * 4 + static_cast<std::size_t>(letter)) * readPlaces_) * kLanes + lane];
            for (std::size_t q = 0; q < readPlaces_; ++q) {
                const bool matches = q < read.letters.size() && read.letters[q] == letter;
                costs[q * kLanes] = matches ? std::int16_t{0} : q < read.mismatch.size() ? read.mismatch[q] : static_cast<std::int16_t>(kUnreached);
            }
        }
        // BandStart's first term holds while depth - band <= length + 1 - width.
        movingUntil_[group] = std::min(movingUntil_[group], read.length + 1 - width_ + options_.band);
    }
    groupCosts_.assign(groups, nullptr);
    letterStride_.assign(groups, 0);
    groupShifted_.assign(groups, 1);
    stoppedCosts_.assign(groups * 4 * static_cast<std::size_t>(width_) * kLanes, 0);
    stoppedShifts_.assign(groups * kLanes, -1);
    pruneMargin_ = options_.pruneMargin > 0 ? options_.pruneMargin : kEditCost * (4 + used);
    doubtMargin_ = options_.doubtMargin > 0 ? options_.doubtMargin : kEditCost * (2 + used / 2);
}

int InnerDecoder::BandStart(int read, int depth) const {
    return std::min(depth - options_.band, reads_[static_cast<std::size_t>(read)].length + 1 - width_);
}

void InnerDecoder::PrepareDepth(int depth) {
    for (int g = 0; g < groups_; ++g) {
        const std::size_t group = static_cast<std::size_t>(g);
        if (depth <= movingUntil_[group]) {
            // Cell w is read place j = depth - band + w; its diagonal reads
            // letter j - 1, which the padded reads hold at pad + j - 1.
            const std::size_t first = static_cast<std::size_t>(reads_[group * kLanes].pad + depth - options_.band - 1);
            groupCosts_[group] = &readCosts_[(group * 4 * readPlaces_ + first) * kLanes];
            letterStride_[group] = readPlaces_ * kLanes;
            groupShifted_[group] = 1;
        } else {
            PrepareStoppedGroup(g, depth);
        }
    }
}

void InnerDecoder::PrepareStoppedGroup(int g, int depth) {
    const std::size_t group = static_cast<std::size_t>(g);
    const std::size_t rows = static_cast<std::size_t>(width_) * kLanes;
    groupShifted_[group] = 1;
    for (std::size_t r = group * kLanes; r < std::min(reads_.size(), (group + 1) * kLanes); ++r) {
        const PreparedRead& read = reads_[r];
        const std::size_t lane = r % kLanes;
        const int lo = BandStart(static_cast<int>(r), depth);
        const bool shifted = lo != BandStart(static_cast<int>(r), depth - 1);
        stoppedShifts_[group * kLanes + lane] = shifted ? -1 : 0;
        if (!shifted) groupShifted_[group] = 0;
        // Outside the read a letter never matches and costs kUnreached.
        const std::int16_t* letters = read.letters.data() + (read.pad + lo - 1);
        const std::int16_t* mismatch = read.mismatch.data() + (read.pad + lo - 1);
        std::int16_t* costs = &stoppedCosts_[group * 4 * rows + lane];
        for (int letter = 0; letter < 4; ++letter, costs += rows) {
            for (int w = 0; w < width_; ++w) {
                costs[static_cast<std::size_t>(w) * kLanes] = letters[w] == letter ? std::int16_t{0} : mismatch[w];
            }
        }
    }
    groupCosts_[group] = &stoppedCosts_[group * 4 * rows];
    letterStride_[group] = rows;
}

int InnerDecoder::Advance(int group, std::uint8_t letter, const std::int16_t* previous, std::int16_t* next) const {
    const std::size_t at = static_cast<std::size_t>(group);
    const std::int16_t* costs = groupCosts_[at] + letter * letterStride_[at];
    const std::int16_t* shifts = &stoppedShifts_[at * kLanes];
    return groupShifted_[static_cast<std::size_t>(group)] ? AdvanceLanes<true>(costs, shifts, width_, previous, next)
                                                          : AdvanceLanes<false>(costs, shifts, width_, previous, next);
}

void InnerDecoder::Start() {
    const int reads = static_cast<int>(reads_.size());
    beam_.assign(1, Hypothesis{StartState(shape_.key), 0, -1});
    columns_.assign(Stride(), kUnreached);
    const int leadCost = options_.leadingLetterCost >= 0 ? options_.leadingLetterCost : kInsertionCost;
    // Lanes of no read cost nothing and stay at zero.
    for (int r = 0; r < groups_ * kLanes; ++r) {
        std::int16_t* column = &columns_[static_cast<std::size_t>(r / kLanes) * GroupStride() + kLanes + static_cast<std::size_t>(r % kLanes)];
        const int lo = r < reads ? BandStart(r, 0) : 0;
        for (int w = 0; w < width_; ++w) {
            const int j = lo + w;
            if (r >= reads) {
                column[static_cast<std::size_t>(w) * kLanes] = 0;
            } else if (j >= 0 && j <= reads_[static_cast<std::size_t>(r)].length) {
                column[static_cast<std::size_t>(w) * kLanes] = static_cast<std::int16_t>(std::min(j * leadCost, kUnreached));
            }
        }
    }
    trace_.clear();
}

void InnerDecoder::Step(int depth) {
    const std::size_t stride = Stride();
    PrepareDepth(depth);
    const int bits = schedule_[static_cast<std::size_t>(depth - 1)];
    const unsigned branches = 1u << bits;
    children_.clear();
    childValues_.clear();
    // Every column keeps its two side cells at kUnreached: the children's
    // are set once here, and the copies into the beam carry them along.
    if (childColumns_.size() < beam_.size() * branches * stride) childColumns_.resize(beam_.size() * branches * stride, kUnreached);
    // The beam is in order of cost, so the first children set a bound that
    // cuts short the columns of most of the others.
    int bound = std::numeric_limits<int>::max();
    for (const Hypothesis& parent : beam_) {
        const std::int16_t* parentColumns = &columns_[static_cast<std::size_t>(&parent - beam_.data()) * stride];
        for (unsigned value = 0; value < branches; ++value) {
            const std::uint8_t letter = LetterOf(parent.state, value);
            std::int16_t* childColumns = &childColumns_[children_.size() * stride];
            int cost = 0;
            for (int g = 0; g < groups_ && cost <= bound; ++g) {
                const std::size_t at = static_cast<std::size_t>(g) * GroupStride() + kLanes;
                cost += Advance(g, letter, parentColumns + at, childColumns + at);
            }
            if (cost > bound) continue;
            children_.push_back(Hypothesis{NextState(parent.state, value), cost, parent.trace});
            childValues_.push_back(static_cast<std::uint8_t>(value));
            if (cost <= std::numeric_limits<int>::max() - pruneMargin_) bound = std::min(bound, cost + pruneMargin_);
        }
    }
    ChooseChildren(bound);
    const std::size_t keep = order_.size();
    beam_.clear();
    columns_.resize(keep * stride);
    for (std::size_t k = 0; k < keep; ++k) {
        const std::size_t child = static_cast<std::size_t>(order_[k]);
        trace_.push_back(TraceEntry{children_[child].trace, childValues_[child]});
        beam_.push_back(Hypothesis{children_[child].state, children_[child].cost, static_cast<std::int32_t>(trace_.size() - 1)});
        std::copy_n(&childColumns_[child * stride], stride, &columns_[k * stride]);
    }
}

void InnerDecoder::ChooseChildren(int bound) {
    // The cheapest children within the margin of the best, at most a beam
    // of them, in order of cost and, at equal cost, of their making. Their
    // costs lie within a margin of each other, so they are counted out by
    // cost rather than sorted.
    order_.clear();
    int least = std::numeric_limits<int>::max();
    for (const Hypothesis& child : children_) {
        if (child.cost <= bound) least = std::min(least, child.cost);
    }
    if (least == std::numeric_limits<int>::max()) return;
    constexpr long kMostCounted = 1 << 14;
    const long range = static_cast<long>(bound) - least + 1;
    if (range > kMostCounted) {
        for (std::size_t k = 0; k < children_.size(); ++k) {
            if (children_[k].cost <= bound) order_.push_back(static_cast<std::int32_t>(k));
        }
        auto cheaper = [&](std::int32_t a, std::int32_t b) {
            const int ca = children_[static_cast<std::size_t>(a)].cost, cb = children_[static_cast<std::size_t>(b)].cost;
            return ca < cb || (ca == cb && a < b);
        };
        const std::size_t keep = std::min(order_.size(), static_cast<std::size_t>(beamWidth_));
        std::partial_sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(keep), order_.end(), cheaper);
        order_.resize(keep);
        return;
    }
    costCounts_.assign(static_cast<std::size_t>(range) + 1, 0);
    std::size_t within = 0;
    for (const Hypothesis& child : children_) {
        if (child.cost > bound) continue;
        ++costCounts_[static_cast<std::size_t>(child.cost - least) + 1];
        ++within;
    }
    // costCounts_[c]: where the first child of cost least + c goes.
    for (std::size_t c = 1; c < costCounts_.size(); ++c) costCounts_[c] += costCounts_[c - 1];
    const std::size_t keep = std::min(within, static_cast<std::size_t>(beamWidth_));
    order_.resize(keep);
    for (std::size_t k = 0; k < children_.size(); ++k) {
        const int cost = children_[k].cost;
        if (cost > bound) continue;
        const auto place = static_cast<std::size_t>(costCounts_[static_cast<std::size_t>(cost - least)]++);
        if (place < keep) order_[place] = static_cast<std::int32_t>(k);
    }
}

void InnerDecoder::MessageOf(std::int32_t trace, std::vector<std::uint8_t>& message) const {
    std::vector<std::uint8_t> values(schedule_.size());
    for (std::size_t depth = schedule_.size(); depth-- > 0 && trace >= 0;) {
        values[depth] = trace_[static_cast<std::size_t>(trace)].value;
        trace = trace_[static_cast<std::size_t>(trace)].parent;
    }
    message.assign(static_cast<std::size_t>(shape_.messageBytes), 0);
    std::size_t position = 0;
    for (std::size_t depth = 0; depth < schedule_.size(); ++depth) {
        for (int k = schedule_[depth] - 1; k >= 0; --k, ++position) {
            if ((values[depth] >> k) & 1u) message[position >> 3] |= static_cast<std::uint8_t>(0x80u >> (position & 7));
        }
    }
}

Decoded InnerDecoder::Finish() {
    Decoded decoded;
    decoded.readsUsed = static_cast<int>(reads_.size());
    const Hypothesis& best = beam_.front();
    decoded.cost = best.cost;
    MessageOf(best.trace, decoded.message);
    decoded.erased.assign(decoded.message.size(), false);
    // A read cut short pays a deletion for every oligo letter past its end,
    // whatever the path; that is no sign of a wrong one.
    const int letters = Letters();
    long expected = 0;
    for (const PreparedRead& read : reads_) expected += kDeletionCost * std::max(0, letters - read.length);
    const double perReadLetter = static_cast<double>(best.cost - expected) / (decoded.readsUsed * std::max(1, letters));
    decoded.fits = decoded.readsUsed < 2 || perReadLetter <= kFittingEditsPerLetter * kEditCost;
    if (!decoded.fits) {
        decoded.erased.assign(decoded.message.size(), true);
        return decoded;
    }
    // Letters past the end of the longest read are seen by none: whatever
    // the search put there is a guess, though the near-best paths agree
    // on it (a beam full of equals keeps the first of them).
    int reach = 0;
    for (const PreparedRead& read : reads_) reach = std::max(reach, read.length);
    std::size_t position = 0;
    for (std::size_t depth = 0; depth < schedule_.size(); ++depth) {
        for (int k = 0; k < schedule_[depth]; ++k, ++position) {
            if (static_cast<int>(depth) >= reach) decoded.erased[position >> 3] = true;
        }
    }
    std::vector<std::uint8_t> other;
    for (std::size_t k = 1; k < beam_.size() && beam_[k].cost <= best.cost + doubtMargin_; ++k) {
        MessageOf(beam_[k].trace, other);
        for (std::size_t b = 0; b < other.size(); ++b) {
            if (other[b] != decoded.message[b]) decoded.erased[b] = true;
        }
    }
    return decoded;
}

Decoded InnerDecoder::Decode(std::span<const ClusterRead> reads) {
    PrepareReads(reads);
    if (reads_.empty()) {
        Decoded decoded;
        decoded.message.assign(static_cast<std::size_t>(shape_.messageBytes), 0);
        decoded.erased.assign(decoded.message.size(), true);
        return decoded;
    }
    const int used = static_cast<int>(reads_.size());
    Search(options_.beam > 0 ? options_.beam : std::clamp(128 / used, 16, 128));
    return Finish();
}

int InnerDecoder::ProbeCost(std::span<const ClusterRead> reads, int letters) {
    const DecodeOptions kept = options_;
    options_.maxReads = std::min(options_.maxReads, 4);
    PrepareReads(reads);
    options_ = kept;
    if (reads_.empty()) return 0;
    beamWidth_ = 16;
    Start();
    for (int depth = 1; depth <= std::min(letters, Letters()); ++depth) Step(depth);
    return beam_.front().cost;
}

std::vector<std::uint8_t> InnerDecoder::BestLetters() const {
    std::vector<std::uint8_t> values;
    for (std::int32_t trace = beam_.empty() ? -1 : beam_.front().trace; trace >= 0; trace = trace_[static_cast<std::size_t>(trace)].parent) {
        values.push_back(trace_[static_cast<std::size_t>(trace)].value);
    }
    std::reverse(values.begin(), values.end());
    std::vector<std::uint8_t> letters(values.size());
    std::uint64_t state = StartState(shape_.key);
    for (std::size_t i = 0; i < values.size(); ++i) {
        letters[i] = LetterOf(state, values[i]);
        state = NextState(state, values[i]);
    }
    return letters;
}

void InnerDecoder::Search(int beam) {
    beamWidth_ = beam;
    Start();
    for (int depth = 1; depth <= Letters(); ++depth) Step(depth);
}

CheckedDecoded InnerDecoder::DecodeChecked(std::span<const ClusterRead> reads, const MessageCheck& accepts, int widenings) {
    CheckedDecoded checked;
    static_cast<Decoded&>(checked) = Decode(reads);
    checked.attempts = 1;
    if (reads_.empty()) return checked;
    checked.accepted = accepts(checked.message.data());
    for (int wider = 1; wider <= widenings && !checked.accepted; ++wider) {
        Search(beamWidth_ * 4);
        static_cast<Decoded&>(checked) = Finish();
        ++checked.attempts;
        checked.accepted = accepts(checked.message.data());
    }
    return checked;
}

}  // namespace quenlix::pool::inner
