#include "pool/recover/InnerDecoding.h"

#include <edlib.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "pool/NanoporeProfile.h"
#include "pool/inner/InnerDecoder.h"

namespace quenlix::pool::recover {

namespace {

// Reads of a cluster held at most: the decoder uses the few nearest the
// oligo's length, and a cluster of thousands costs memory for nothing.
constexpr std::size_t kMostReads = 64;

constexpr int kLengthSlack = 5;

std::size_t Median(std::vector<std::size_t>& values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The length a third of the way up: reads with adapter letters (about half
// of a nanopore run's have some at one end) lie above it, those cut short
// (a few in a hundred) below.
std::size_t LowerThird(std::vector<std::size_t>& values) {
    if (values.empty()) return 0;
    const std::size_t at = values.size() / 3;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// Where `primer` ends in the first letters of a read (the primer's letters
// aligned by edit distance, free to start anywhere in that stretch), and
// the edits that took. `at(j)` is the read's letter j counted from the end
// searched, so that the closing primer is found from the read's end
// without a reversed copy of the read.
struct PrimerPlace {
    std::size_t end = 0;
    int edits = 0;
};

template <class LetterAt>
PrimerPlace PrimerEnd(LetterAt at, std::size_t letters, const Letters& primer) {
    if (primer.empty()) return {};
    const std::size_t span = std::min(letters, primer.size() + 32);
    const std::size_t m = primer.size();
    // cost[i][j]: primer's first i letters ending at read place j.
    std::vector<int> previous(span + 1, 0), current(span + 1, 0);
    for (std::size_t i = 1; i <= m; ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= span; ++j) {
            current[j] = std::min({previous[j - 1] + (primer[i - 1] != at(j - 1)), previous[j] + 1, current[j - 1] + 1});
        }
        std::swap(previous, current);
    }
    PrimerPlace best{0, static_cast<int>(m)};
    for (std::size_t j = 1; j <= span; ++j) {
        if (previous[j] < best.edits) best = {j, previous[j]};
    }
    return best;
}

// How many edits a primer may take and still count as found. A short
// primer matches chance letters near a read's start more often than one
// would think: a random 12-letter primer fits somewhere in the first 44
// random letters with 4 edits or fewer one time in three, with 2 or fewer
// one time in 250 (20 letters: 4 or fewer one time in a thousand). Reads
// the store already cut at exact primers are such letters, so a primer
// alone may take a sixth of its letters wrong; both primers together a
// quarter of their letters (and each a quarter at most, so that a read cut
// short at one end does not lend its clean primer's margin to letters that
// fit the missing one by chance), which chance gives both ends together
// about one time in 300 at 12 letters a primer, and reads of 15 % errors
// keep about eight times in ten (those left are cut where the oligo
// starts). A pool of one primer has only the quarter rule.
bool WithinShare(int edits, std::size_t letters, int share) { return share * edits <= static_cast<int>(letters); }

struct PrimerFit {
    bool head = false, tail = false;
};

PrimerFit FitOf(const PrimerPlace& head, const Letters& first, const PrimerPlace& tail, const Letters& last) {
    if (first.empty() || last.empty()) {
        return {!first.empty() && WithinShare(head.edits, first.size(), 4), !last.empty() && WithinShare(tail.edits, last.size(), 4)};
    }
    const bool both = WithinShare(head.edits, first.size(), 4) && WithinShare(tail.edits, last.size(), 4) &&
                      WithinShare(head.edits + tail.edits, first.size() + last.size(), 4);
    return {both || WithinShare(head.edits, first.size(), 6), both || WithinShare(tail.edits, last.size(), 6)};
}

Letters Reversed(const Letters& letters) { return Letters(letters.rbegin(), letters.rend()); }

Letters ReverseComplementOf(Letters letters) {
    ReverseComplement(letters.data(), letters.size());
    return letters;
}

}  // namespace

PrimerCutter::PrimerCutter(const Letters& forward, const Letters& closing)
    : ways_{Way{forward, Reversed(closing)}, Way{ReverseComplementOf(closing), Reversed(ReverseComplementOf(forward))}} {}

PrimerCutter::Cut PrimerCutter::CutWay(const Way& way, const std::uint8_t* read, std::size_t n) const {
    const PrimerPlace head = PrimerEnd([read](std::size_t j) { return read[j]; }, n, way.first);
    const PrimerPlace tail = PrimerEnd([read, n](std::size_t j) { return read[n - 1 - j]; }, n, way.lastBackwards);
    const PrimerFit fit = FitOf(head, way.first, tail, way.lastBackwards);
    Cut cut{fit.head ? head.end : 0, fit.tail ? n - tail.end : n, head.edits + tail.edits, fit.head || fit.tail};
    return cut;
}

std::pair<std::size_t, std::size_t> PrimerCutter::Between(const std::uint8_t* read, std::size_t n) const {
    const Cut asWritten = CutWay(ways_[0], read, n);
    const Cut turned = CutWay(ways_[1], read, n);
    const Cut* cut = nullptr;
    if (asWritten.found && (!turned.found || asWritten.edits <= turned.edits)) cut = &asWritten;
    else if (turned.found) cut = &turned;
    if (cut == nullptr || cut->end <= cut->start) return {0, n};
    return {cut->start, cut->end};
}

ReadAccess WithoutPrimers(const ReadAccess& reads, const Letters& forward, const Letters& closing) {
    if (forward.empty() && closing.empty()) return reads;
    auto cutter = std::make_shared<const PrimerCutter>(forward, closing);
    return ReadAccess{reads.count, [reads, cutter](std::size_t read, Letters& letters) {
                          reads.get(read, letters);
                          const auto [start, end] = cutter->Between(letters.data(), letters.size());
                          letters.erase(letters.begin() + static_cast<std::ptrdiff_t>(end), letters.end());
                          letters.erase(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(start));
                      }};
}

std::vector<int> InnerPlainLengths(const ReadAccess& reads, const ReadClusters& clusters) {
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    // Clusters of a read or two are most often reads that carry adapter
    // letters or were cut short, which the others' clusters did not take:
    // their lengths say little of the oligo's.
    std::vector<std::size_t> medians, fewReadMedians, lengths;
    Letters letters;
    for (std::size_t c = 0; c < clusters.Count(); ++c) {
        lengths.clear();
        for (std::uint32_t m = begin[c]; m < begin[c + 1] && lengths.size() < 15; ++m) {
            reads.get(members[m], letters);
            lengths.push_back(letters.size());
        }
        if (lengths.empty()) continue;
        (lengths.size() >= 3 ? medians : fewReadMedians).push_back(LowerThird(lengths));
    }
    const std::size_t oligo = Median(medians.empty() ? fewReadMedians : medians);
    // Insertions and deletions leave a few letters either way: the lengths
    // within 5 letters are tried, nearest first, until one gives a header.
    return PlainLengthsNear(static_cast<int>(oligo), kLengthSlack);
}

namespace {

// A cluster's reads both ways round, each cut at its primers.
struct ClusterLetters {
    std::vector<Letters> forwards, backwards;
    static std::vector<inner::ClusterRead> Of(const std::vector<Letters>& letters) {
        std::vector<inner::ClusterRead> cluster;
        for (const Letters& r : letters) cluster.push_back({r.data(), r.size(), nullptr});
        return cluster;
    }
};

void Gather(const ReadAccess& reads, const ReadClusters& clusters, const std::vector<std::uint32_t>& begin,
            const std::vector<std::uint32_t>& members, std::size_t c, ClusterLetters& out) {
    out.forwards.clear();
    out.backwards.clear();
    Letters read;
    for (std::uint32_t m = begin[c]; m < begin[c + 1] && out.forwards.size() < kMostReads; ++m) {
        reads.get(members[m], read);
        if (clusters.reversed[members[m]]) ReverseComplement(read.data(), read.size());
        out.forwards.push_back(read);
        ReverseComplement(read.data(), read.size());
        out.backwards.push_back(read);
    }
}

// Letters of the probe that picks a cluster's direction.
constexpr int kProbeLetters = 48;

// The probe's first letters, looked for near the start of every read, tell
// where the oligo begins in it: adapter letters before it fall away, and a
// read cut short at its start (which the search, its band held near the
// oligo's own places, cannot follow) is left out.
constexpr std::size_t kAnchorLetters = 32;
constexpr std::size_t kMostLead = 40;             // letters before the oligo looked through
constexpr int kMostAnchorEdits = 11;              // about a third of the anchor

// Where `anchor` starts in the first letters of `read`, or -1.
int AnchorStart(const Letters& read, const Letters& anchor) {
    const std::size_t span = std::min(read.size(), anchor.size() + kMostLead);
    if (span < anchor.size() / 2) return -1;
    const EdlibAlignResult result = edlibAlign(reinterpret_cast<const char*>(anchor.data()), static_cast<int>(anchor.size()),
                                               reinterpret_cast<const char*>(read.data()), static_cast<int>(span),
                                               edlibNewAlignConfig(kMostAnchorEdits, EDLIB_MODE_HW, EDLIB_TASK_LOC, nullptr, 0));
    const int start = result.status == EDLIB_STATUS_OK && result.editDistance >= 0 && result.numLocations > 0 ? result.startLocations[0] : -1;
    edlibFreeAlignResult(result);
    return start;
}

// The reads cut where the anchor starts in them, those where it is not
// found left out; the reads as they were where it is found in none (the
// probe's path is then no guide).
void CutAtAnchor(std::vector<Letters>& reads, const Letters& anchor) {
    std::vector<int> starts(reads.size());
    std::size_t found = 0;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        starts[r] = AnchorStart(reads[r], anchor);
        found += starts[r] >= 0;
    }
    if (2 * found < reads.size() || found == 0) return;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        if (starts[r] < 0) {
            reads[r].clear();
        } else {
            reads[r].erase(reads[r].begin(), reads[r].begin() + starts[r]);
        }
    }
}
constexpr std::size_t kClustersAPiece = 16;

void CutAtProbe(inner::InnerDecoder& decoder, std::vector<Letters>& reads) {
    decoder.ProbeCost(ClusterLetters::Of(reads), kProbeLetters);
    Letters anchor = decoder.BestLetters();
    anchor.resize(std::min(anchor.size(), kAnchorLetters));
    CutAtAnchor(reads, anchor);
}

// Reads of a run may carry adapter letters before the oligo: each costs
// less than an edit (measured on simulate's nanopore reads at 10 and 15 %
// errors: 3 units decoded a little more than 7 or 1).
inner::DecodeOptions ReadOptions() {
    inner::DecodeOptions options;
    options.leadingLetterCost = 3;
    return options;
}

// A cluster decoded one way round: its reads cut where the probe's first
// letters start in them, then searched.
struct Way {
    inner::Decoded decoded;
    double costPerRead = 0;
};

Way DecodeOneWay(inner::InnerDecoder& decoder, std::vector<Letters>& reads) {
    CutAtProbe(decoder, reads);
    Way way;
    way.decoded = decoder.Decode(ClusterLetters::Of(reads));
    way.costPerRead = static_cast<double>(way.decoded.cost) / std::max(1, way.decoded.readsUsed);
    return way;
}

// The probe over a cluster's first letters tells its direction only where
// one way costs clearly more: the code's letters carry 5 bits in 6, so a
// path of it comes near a read's first letters the wrong way round about as
// closely as the true path comes near reads with 10 % errors. Closer calls
// are decided by whole searches both ways, whose tail letters, which carry
// no bits, the wrong way cannot follow.
constexpr double kClearProbeRatio = 3;

Way DecodeBetterWay(inner::InnerDecoder& decoder, ClusterLetters& letters) {
    const int forwardCost = decoder.ProbeCost(ClusterLetters::Of(letters.forwards), kProbeLetters);
    const int backwardCost = decoder.ProbeCost(ClusterLetters::Of(letters.backwards), kProbeLetters);
    if (backwardCost > kClearProbeRatio * forwardCost) return DecodeOneWay(decoder, letters.forwards);
    if (forwardCost > kClearProbeRatio * backwardCost) return DecodeOneWay(decoder, letters.backwards);
    Way forwards = DecodeOneWay(decoder, letters.forwards);
    Way backwards = DecodeOneWay(decoder, letters.backwards);
    return backwards.costPerRead < forwards.costPerRead ? backwards : forwards;
}

}  // namespace

namespace {

// The share of the clustered reads in clusters of two reads or more.
double ShareGathered(const ReadClusters& clusters) {
    std::vector<std::uint32_t> sizes(clusters.Count(), 0);
    std::size_t clustered = 0;
    for (const std::uint32_t c : clusters.clusterOf) {
        if (c == kNoCluster) continue;
        ++sizes[c];
        ++clustered;
    }
    std::size_t gathered = 0;
    for (const std::uint32_t size : sizes) gathered += size >= 2 ? size : 0;
    return clustered == 0 ? 0.0 : static_cast<double>(gathered) / static_cast<double>(clustered);
}

}  // namespace

bool ReadsGatherLikeAPool(const ReadAccess& reads, const Cores* cores) {
    // Measured on 204-letter reads (tests/pool/recover/GatheredReadsTest):
    // with 14-mers, random reads gather 0.07 % at 20,000 reads, 1.9 % at
    // 400,000 (chance meetings grow with the reads), a pool's reads at
    // 15 % errors 36 % with two reads an oligo, 57 % with three and 76 %
    // with five. From a million reads on, 15-mers keep chance as rare.
    constexpr double kLeastShare = 0.15;
    const ClusterShape shape = reads.count() >= 1000000 ? ClusterShape{15, 6} : ClusterShape{14, 6};
    return ShareGathered(ClusterReads(reads, shape, cores)) >= kLeastShare;
}

namespace {

// The sample's shape: reads drawn, the k-mers they are looked up by, the
// shared k-mers that make a read one of a drawn read's oligo, and the
// reads looked through a round before the gathered ones are counted.
constexpr std::size_t kSampleReads = 64;
constexpr int kSampleKmer = 12;
constexpr int kLeastSharedKmers = 3;
constexpr std::size_t kLeftAtEnds = 24;
constexpr std::size_t kSampleMembers = 7;  // beside the drawn read: a cluster of 8, the decoder's most
constexpr std::size_t kLeastSampleMembers = 3;
constexpr std::size_t kSampleRound = 1 << 16;
constexpr std::size_t kSampleReadsAPiece = 2048;
constexpr std::size_t kLeastTested = 8;

// The k-mers of the drawn reads, both ways round, in an open table: a
// read looked up by all its k-mers costs a few cache-resident probes each.
class SampleKmers {
public:
    explicit SampleKmers(const std::vector<Letters>& drawn) {
        std::size_t kmers = 0;
        for (const Letters& read : drawn) kmers += 2 * read.size();
        std::size_t size = 1024;
        while (size < 2 * kmers) size *= 2;
        slots_.assign(size, Slot{kEmpty, 0, 0});
        mask_ = size - 1;
        for (std::size_t d = 0; d < drawn.size(); ++d) {
            // An oligo's first letters are much the same in many oligos
            // (the inner code starts every oligo from one state, and most
            // seeds are among the first few), and a read may start at
            // either end of its oligo: the drawn reads' ends are left out.
            const std::size_t end = drawn[d].size() - std::min(drawn[d].size(), kLeftAtEnds);
            const Letters middle(drawn[d].begin() + static_cast<std::ptrdiff_t>(std::min(end, kLeftAtEnds)),
                                 drawn[d].begin() + static_cast<std::ptrdiff_t>(end));
            Letters turned = middle;
            ReverseComplement(turned.data(), turned.size());
            ForEachKmer(middle, [&](std::uint32_t kmer) { Insert(kmer, static_cast<std::uint32_t>(2 * d)); });
            ForEachKmer(turned, [&](std::uint32_t kmer) { Insert(kmer, static_cast<std::uint32_t>(2 * d + 1)); });
        }
    }
    // The drawn read (twice its index, plus one where the other way round)
    // that alone holds `kmer`, or kNone.
    std::uint32_t Owner(std::uint32_t kmer) const {
        for (std::size_t at = Hash(kmer);; at = (at + 1) & mask_) {
            if (slots_[at].kmer == kmer) return slots_[at].owner;
            if (slots_[at].kmer == kEmpty) return kNone;
        }
    }
    template <class Use>
    static void ForEachKmer(const Letters& read, Use use) {
        constexpr std::uint32_t kMask = (1u << (2 * kSampleKmer)) - 1;
        std::uint32_t kmer = 0;
        for (std::size_t j = 0; j < read.size(); ++j) {
            kmer = ((kmer << 2) | (read[j] & 3u)) & kMask;
            if (j + 1 >= static_cast<std::size_t>(kSampleKmer)) use(kmer);
        }
    }
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no 12-mer is: it has 24 bits
    struct Slot {
        std::uint32_t kmer, owner, holders;
    };
    std::size_t Hash(std::uint32_t kmer) const { return (kmer * 0x9E3779B1u >> 8) & mask_; }
    void Insert(std::uint32_t kmer, std::uint32_t owner) {
        for (std::size_t at = Hash(kmer);; at = (at + 1) & mask_) {
            if (slots_[at].kmer == kmer) {
                // A k-mer of three drawn reads or more is an adapter's or a
                // primer's, which reads of every oligo may carry: nobody's.
                // (Two may be reads of one oligo, drawn twice.)
                if (slots_[at].owner != owner && ++slots_[at].holders >= 3) slots_[at].owner = kNone;
                return;
            }
            if (slots_[at].kmer == kEmpty) {
                slots_[at] = {kmer, owner, 1};
                return;
            }
        }
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

struct SampleMember {
    std::size_t read;
    bool reversed;  // against the drawn read
};

// The drawn read `read` shares most k-mers with, when it shares enough.
// K-mers that overlap one counted are not counted: one long stretch that
// two reads of different oligos share by chance (a 15-letter one gives four
// 12-mers) is one meeting, not four.
std::uint32_t NearestDrawn(const SampleKmers& kmers, const Letters& read, std::vector<std::uint32_t>& counts,
                           std::vector<std::size_t>& lastCounted, std::vector<std::uint32_t>& touched) {
    touched.clear();
    std::size_t place = 0;
    SampleKmers::ForEachKmer(read, [&](std::uint32_t kmer) {
        ++place;
        const std::uint32_t owner = kmers.Owner(kmer);
        if (owner == SampleKmers::kNone) return;
        if (counts[owner] == 0) {
            touched.push_back(owner);
        } else if (place < lastCounted[owner] + kSampleKmer) {
            return;
        }
        ++counts[owner];
        lastCounted[owner] = place;
    });
    std::uint32_t best = SampleKmers::kNone, most = 0;
    for (const std::uint32_t owner : touched) {
        if (counts[owner] > most || (counts[owner] == most && owner < best)) {
            most = counts[owner];
            best = owner;
        }
        counts[owner] = 0;
    }
    return most >= static_cast<std::uint32_t>(kLeastSharedKmers) ? best : SampleKmers::kNone;
}

// The letters that end an oligo of the code, the tail's and a few before:
// the tail carries no bits, so no choice of path makes it fit letters the
// code did not write. Any string of letters lies near some path of the
// code over its bits (5 bits in 6 letters leave the search a choice at
// most letters), so a path that fits a cluster's reads there says little;
// one whose tail is found at the reads' ends says the code wrote them.
constexpr std::size_t kEndLetters = kNanoporeTailLetters + 4;
constexpr int kMostEndEdits = 4;
constexpr std::size_t kEndWindow = kEndLetters + 32;  // adapter letters may follow

bool EndFound(const Letters& read, const Letters& end) {
    if (read.size() < end.size()) return false;
    const std::size_t from = read.size() - std::min(read.size(), kEndWindow);
    const EdlibAlignResult result = edlibAlign(reinterpret_cast<const char*>(end.data()), static_cast<int>(end.size()),
                                               reinterpret_cast<const char*>(read.data() + from), static_cast<int>(read.size() - from),
                                               edlibNewAlignConfig(kMostEndEdits, EDLIB_MODE_HW, EDLIB_TASK_DISTANCE, nullptr, 0));
    const bool found = result.status == EDLIB_STATUS_OK && result.editDistance >= 0;
    edlibFreeAlignResult(result);
    return found;
}

// Whether a cluster's best path, either way round, ends as most of its
// reads do.
bool CarriesTheCode(inner::InnerDecoder& decoder, const inner::InnerShape& shape, ClusterLetters& cluster) {
    for (std::vector<Letters>* way : {&cluster.forwards, &cluster.backwards}) {
        const Way decoded = DecodeOneWay(decoder, *way);
        Letters oligo(static_cast<std::size_t>(decoder.Letters()));
        inner::Encode(shape, decoded.decoded.message.data(), oligo.data());
        const Letters end(oligo.end() - static_cast<std::ptrdiff_t>(kEndLetters), oligo.end());
        std::size_t seen = 0, found = 0;
        for (const Letters& read : *way) {
            if (read.empty()) continue;
            ++seen;
            found += EndFound(read, end);
        }
        if (seen > 0 && 2 * found > seen) return true;
    }
    return false;
}

}  // namespace

bool ReadsLookInnerCoded(const ReadAccess& reads, const Cores& cores) {
    const std::size_t count = reads.count();
    if (count < 4 * kSampleReads) return false;
    std::vector<std::size_t> drawnAt;
    std::vector<Letters> drawn;
    Letters letters;
    for (std::size_t d = 0; d < kSampleReads; ++d) {
        const std::size_t at = d * count / kSampleReads + count / (2 * kSampleReads);
        reads.get(at, letters);
        if (letters.size() < 4 * static_cast<std::size_t>(kSampleKmer)) continue;
        drawnAt.push_back(at);
        drawn.push_back(letters);
    }
    const SampleKmers kmers(drawn);
    std::vector<std::vector<SampleMember>> members(drawn.size());
    std::mutex joining;
    auto enoughGathered = [&] {
        std::size_t full = 0;
        for (const auto& m : members) full += m.size() >= kSampleMembers;
        return 4 * full >= 3 * members.size();
    };
    for (std::size_t from = 0; from < count && !enoughGathered(); from += kSampleRound) {
        const std::size_t to = std::min(count, from + kSampleRound);
        cores.ForEach((to - from + kSampleReadsAPiece - 1) / kSampleReadsAPiece, [&](std::size_t piece) {
            std::vector<std::uint32_t> counts(2 * drawn.size(), 0), touched;
            std::vector<std::size_t> lastCounted(2 * drawn.size(), 0);
            std::vector<std::pair<std::uint32_t, SampleMember>> found;
            Letters read;
            const std::size_t first = from + piece * kSampleReadsAPiece;
            for (std::size_t r = first; r < std::min(to, first + kSampleReadsAPiece); ++r) {
                reads.get(r, read);
                const std::uint32_t owner = NearestDrawn(kmers, read, counts, lastCounted, touched);
                if (owner == SampleKmers::kNone || drawnAt[owner / 2] == r) continue;
                found.push_back({owner / 2, SampleMember{r, (owner & 1) != 0}});
            }
            const std::lock_guard<std::mutex> lock(joining);
            for (const auto& [d, member] : found) members[d].push_back(member);
        });
        // The same members whatever the threads: those earliest in the run.
        for (auto& m : members) {
            std::sort(m.begin(), m.end(), [](const SampleMember& a, const SampleMember& b) { return a.read < b.read; });
            if (m.size() > kSampleMembers) m.resize(kSampleMembers);
        }
    }
    // The clusters, each read the drawn one's way round; the oligo length
    // as InnerPlainLengths takes it.
    std::vector<ClusterLetters> clusters;
    std::vector<std::size_t> medians, lengths;
    for (std::size_t d = 0; d < drawn.size(); ++d) {
        if (members[d].size() < kLeastSampleMembers) continue;
        ClusterLetters cluster;
        cluster.forwards.push_back(drawn[d]);
        for (const SampleMember& member : members[d]) {
            reads.get(member.read, letters);
            if (member.reversed) ReverseComplement(letters.data(), letters.size());
            cluster.forwards.push_back(letters);
        }
        lengths.clear();
        for (Letters& read : cluster.forwards) {
            lengths.push_back(read.size());
            Letters turned = read;
            ReverseComplement(turned.data(), turned.size());
            cluster.backwards.push_back(std::move(turned));
        }
        medians.push_back(LowerThird(lengths));
        clusters.push_back(std::move(cluster));
    }
    if (clusters.size() < kLeastTested) return false;
    const std::vector<int> plainLengths = PlainLengthsNear(static_cast<int>(Median(medians)), kLengthSlack);
    if (plainLengths.empty()) return false;
    const inner::InnerShape shape = NanoporeShape(plainLengths.front());
    std::vector<char> carried(clusters.size(), 0);
    cores.ForEach(clusters.size(), [&](std::size_t c) {
        inner::InnerDecoder decoder(shape, ReadOptions());
        carried[c] = CarriesTheCode(decoder, shape, clusters[c]);
    });
    const auto carrying = static_cast<std::size_t>(std::count(carried.begin(), carried.end(), 1));
    return 4 * carrying >= 3 * clusters.size();
}

InnerBodies DecodeInnerBodies(const ReadAccess& reads, const ReadClusters& clusters, int plainLength, const Cores& cores) {
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    InnerBodies out;
    out.bodies.resize(clusters.Count());
    out.reads.resize(clusters.Count());
    const inner::InnerShape shape = NanoporeShape(plainLength);
    cores.ForEach((clusters.Count() + kClustersAPiece - 1) / kClustersAPiece, [&](std::size_t piece) {
        inner::InnerDecoder decoder(shape, ReadOptions());
        ClusterLetters letters;
        for (std::size_t c = piece * kClustersAPiece; c < std::min(clusters.Count(), (piece + 1) * kClustersAPiece); ++c) {
            Gather(reads, clusters, begin, members, c, letters);
            out.reads[c] = begin[c + 1] - begin[c];
            const Way way = DecodeBetterWay(decoder, letters);
            const inner::Decoded& decoded = way.decoded;
            if (decoded.fits) out.bodies[c] = PlainBodyOf(decoded.message, plainLength);
        }
    });
    return out;
}

void WidenInnerBodies(InnerBodies& bodies, const ReadAccess& reads, const ReadClusters& clusters, int plainLength,
                      const Cores& cores, const PlainBodyTest& accepts) {
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    std::vector<std::size_t> failed;
    for (std::size_t c = 0; c < clusters.Count(); ++c) {
        if (bodies.reads[c] >= 3 && (bodies.bodies[c].empty() || !accepts(bodies.bodies[c]))) failed.push_back(c);
    }
    const inner::InnerShape shape = NanoporeShape(plainLength);
    const inner::MessageCheck check = [&](const std::uint8_t* bytes) {
        return accepts(PlainBodyOf(std::vector<std::uint8_t>(bytes, bytes + shape.messageBytes), plainLength));
    };
    cores.ForEach((failed.size() + kClustersAPiece - 1) / kClustersAPiece, [&](std::size_t piece) {
        inner::DecodeOptions wide = ReadOptions();
        wide.beam = 64;
        inner::InnerDecoder decoder(shape, wide);
        ClusterLetters letters;
        for (std::size_t f = piece * kClustersAPiece; f < std::min(failed.size(), (piece + 1) * kClustersAPiece); ++f) {
            const std::size_t c = failed[f];
            Gather(reads, clusters, begin, members, c, letters);
            for (std::vector<Letters>* way : {&letters.forwards, &letters.backwards}) {
                CutAtProbe(decoder, *way);
                const inner::CheckedDecoded decoded = decoder.DecodeChecked(letters.Of(*way), check, 0);
                if (decoded.accepted) {
                    bodies.bodies[c] = PlainBodyOf(decoded.message, plainLength);
                    break;
                }
            }
        }
    });
}

InnerBodies RegatheredBodies(const ReadAccess& reads, const ReadClusters& clusters, const InnerBodies& bodies, int plainLength,
                             const Cores& cores, const PlainBodyTest& accepts) {
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    auto left = std::make_shared<std::vector<std::uint32_t>>();
    for (std::size_t c = 0; c < clusters.Count(); ++c) {
        if (!bodies.bodies[c].empty() && accepts(bodies.bodies[c])) continue;
        left->insert(left->end(), members.begin() + begin[c], members.begin() + begin[c + 1]);
    }
    if (left->empty()) return {};
    std::sort(left->begin(), left->end());
    const ReadAccess leftReads{[left] { return left->size(); },
                               [left, reads](std::size_t read, Letters& letters) { reads.get((*left)[read], letters); }};
    // Measured on 8,000 oligos' reads at 15 % errors, 25x: 11-mer clusters
    // decoded 93.4 % of the oligos, 12-mer ones 92.8 %; 10-mers where the
    // reads left are fewer, as they are where most clusters decoded.
    const ClusterShape shape = left->size() >= 200000 ? ClusterShape{11, 5} : ClusterShape{10, 4};
    const ReadClusters again = ClusterReads(leftReads, shape, &cores);
    InnerBodies more = DecodeInnerBodies(leftReads, again, plainLength, cores);
    WidenInnerBodies(more, leftReads, again, plainLength, cores, accepts);
    return more;
}

}  // namespace quenlix::pool::recover
