// The clustered reads' errors, each read aligned to its cluster's oligo.
#include "pool/recover/ClusterProfile.h"

#include <edlib.h>

#include <algorithm>
#include <optional>

#include "pool/NanoporeProfile.h"
#include "pool/inner/InnerCode.h"

namespace quenlix::pool::recover {

namespace {

// The reads of one oligo at 10 % errors stay well within this share of
// its letters; two oligos' letters (scrambled) are about half apart.
constexpr double kMostErrorShare = 0.25;
constexpr int kFewestEditsAllowed = 8;

// The errors of one alignment path of `oligo` (turned where `backwards`)
// within a read, at the positions of the oligo as written.
class PathCounter {
public:
    PathCounter(std::size_t oligoLetters, const BodyFrame& body, bool backwards, ErrorProfile& profile)
        : n_(oligoLetters), body_(body), backwards_(backwards), profile_(profile) {}

    // `t`: the position in the aligned (maybe turned) oligo.
    void Substitution(std::size_t t) { Count(profile_.substitutions, At(t)); }
    void Deletion(std::size_t t) { Count(profile_.deletions, At(t)); }
    // A read letter between aligned positions t - 1 and t: before the
    // oligo's position t as written, or turned, after n - 1 - t.
    void Insertion(std::size_t t) {
        const std::size_t p = backwards_ ? n_ - t : t;
        if (p < body_.begin || p > body_.begin + body_.length) return;
        ++profile_.insertions[std::min(p - body_.begin, body_.length - 1)];
    }

private:
    std::size_t At(std::size_t t) const { return backwards_ ? n_ - 1 - t : t; }
    void Count(std::vector<std::uint64_t>& counts, std::size_t p) const {
        if (p >= body_.begin && p < body_.begin + body_.length) ++counts[p - body_.begin];
    }
    std::size_t n_;
    BodyFrame body_;
    bool backwards_;
    ErrorProfile& profile_;
};

// Matches in a row that end a trimmed end: by chance among its missing
// letters one time in 4^6.
constexpr int kAnchorMatches = 6;

// From `from` stepping by `step` towards `end`, the first position of the
// first run of kAnchorMatches matches; `end` when there is none.
int AnchorAfter(const unsigned char* path, int from, int end, int step) {
    int run = 0;
    for (int i = from; i != end; i += step) {
        run = path[i] == EDLIB_EDOP_MATCH ? run + 1 : 0;
        if (run == kAnchorMatches) return i - step * (kAnchorMatches - 1);
    }
    return end;
}

// Whether `query` (the oligo, maybe turned) lies within `read` within
// `most` edits; if so its errors are counted.
bool CountAlignment(const Letters& read, const Letters& query, int most, PathCounter counter) {
    const EdlibAlignResult result =
        edlibAlign(reinterpret_cast<const char*>(query.data()), static_cast<int>(query.size()), reinterpret_cast<const char*>(read.data()),
                   static_cast<int>(read.size()), edlibNewAlignConfig(most, EDLIB_MODE_HW, EDLIB_TASK_PATH, nullptr, 0));
    const bool found = result.status == EDLIB_STATUS_OK && result.editDistance >= 0 && result.alignment != nullptr;
    if (found) {
        // Oligo letters before the read's first letter or after its last
        // are cut off, not lost one by one: from an end of the read where
        // the oligo's letters are missing, nothing is counted up to the
        // first run of matches (among the missing letters the path may
        // match a few of the read's by chance).
        int first = 0, last = result.alignmentLength;
        if (result.startLocations[0] == 0 && result.alignment[0] == EDLIB_EDOP_INSERT) {
            first = AnchorAfter(result.alignment, 0, last, 1);
        }
        if (result.endLocations[0] == static_cast<int>(read.size()) - 1 && result.alignment[last - 1] == EDLIB_EDOP_INSERT) {
            last = AnchorAfter(result.alignment, last - 1, first - 1, -1) + 1;
        }
        std::size_t t = 0;
        for (int i = 0; i < result.alignmentLength; ++i) {
            const bool counted = i >= first && i < last;
            switch (result.alignment[i]) {
            case EDLIB_EDOP_MATCH: ++t; break;
            case EDLIB_EDOP_MISMATCH:
                if (counted) counter.Substitution(t);
                ++t;
                break;
            case EDLIB_EDOP_INSERT:  // the oligo's letter is not in the read
                if (counted) counter.Deletion(t);
                ++t;
                break;
            default:  // a read letter the oligo lacks
                counter.Insertion(t);
                break;
            }
        }
    }
    edlibFreeAlignResult(result);
    return found;
}

void SizeFor(const BodyFrame& body, ErrorProfile& profile) {
    if (profile.substitutions.size() >= body.length) return;
    profile.substitutions.resize(body.length, 0);
    profile.insertions.resize(body.length, 0);
    profile.deletions.resize(body.length, 0);
}

}  // namespace

ClusterOligo PlainClusterOligo(const Letters& forward, const Letters& body, const Letters& closing, bool backwards) {
    ClusterOligo oligo{forward, backwards};
    oligo.letters.insert(oligo.letters.end(), body.begin(), body.end());
    oligo.letters.insert(oligo.letters.end(), closing.begin(), closing.end());
    return oligo;
}

std::optional<bool> AddAlignedRead(const Letters& read, const Letters& oligo, const BodyFrame& body, bool backwardsFirst,
                                   ErrorProfile& profile) {
    if (read.empty() || oligo.empty() || body.length == 0 || body.begin + body.length > oligo.size()) return std::nullopt;
    SizeFor(body, profile);
    const int most = std::max(kFewestEditsAllowed, static_cast<int>(kMostErrorShare * static_cast<double>(oligo.size())));
    thread_local Letters turned;
    for (const bool backwards : {backwardsFirst, !backwardsFirst}) {
        if (backwards) {
            turned = oligo;
            ReverseComplement(turned.data(), turned.size());
        }
        if (CountAlignment(read, backwards ? turned : oligo, most, PathCounter(oligo.size(), body, backwards, profile))) {
            ++profile.reads;
            return backwards;
        }
    }
    return std::nullopt;
}

namespace {

// The rebuilt oligo, either way round, nearest to what `distance(oligo,
// most)` measures (-1 beyond `most` edits), within a share of its letters;
// none when no rebuilt oligo is that near. Each try is bounded by the best
// so far, so most of them end early.
template <class Distance>
std::optional<ClusterOligo> NearestRebuilt(const std::vector<Letters>& rebuilt, const std::vector<Letters>& turned, Distance distance) {
    std::optional<ClusterOligo> best;
    int nearest = -1;
    for (std::size_t r = 0; r < rebuilt.size(); ++r) {
        for (const bool backwards : {false, true}) {
            const Letters& oligo = backwards ? turned[r] : rebuilt[r];
            const int most = nearest >= 0 ? nearest - 1 : static_cast<int>(kMostErrorShare * static_cast<double>(oligo.size()));
            if (most < 0) continue;
            const int edits = distance(oligo, most);
            if (edits >= 0) {
                nearest = edits;
                best = ClusterOligo{rebuilt[r], backwards};
            }
        }
    }
    return best;
}

std::vector<Letters> ReverseComplements(std::vector<Letters> oligos) {
    for (Letters& letters : oligos) ReverseComplement(letters.data(), letters.size());
    return oligos;
}

}  // namespace

void MatchRebuilt(const std::vector<ClusterConsensus>& consensus, const std::vector<Letters>& rebuilt, std::vector<ClusterOligo>& oligos,
                  const Cores& cores) {
    if (rebuilt.empty()) return;
    const std::vector<Letters> turned = ReverseComplements(rebuilt);
    cores.ForEach(std::min(consensus.size(), oligos.size()), [&](std::size_t c) {
        if (!oligos[c].letters.empty() || consensus[c].reads < 2 || consensus[c].Length() == 0) return;
        const Letters letters = consensus[c].Unpacked();
        const auto near = NearestRebuilt(rebuilt, turned, [&](const Letters& oligo, int most) {
            const EdlibAlignResult result = edlibAlign(reinterpret_cast<const char*>(letters.data()), static_cast<int>(letters.size()),
                                                       reinterpret_cast<const char*>(oligo.data()), static_cast<int>(oligo.size()),
                                                       edlibNewAlignConfig(most, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
            const int edits = result.status == EDLIB_STATUS_OK ? result.editDistance : -1;
            edlibFreeAlignResult(result);
            return edits;
        });
        if (near) oligos[c] = *near;
    });
}

void MatchRebuiltByReads(const ReadAccess& reads, const ReadClusters& clusters, const std::vector<Letters>& rebuilt,
                         std::vector<ClusterOligo>& oligos, const Cores& cores) {
    if (rebuilt.empty()) return;
    const std::vector<Letters> turned = ReverseComplements(rebuilt);
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    cores.ForEach(std::min(clusters.Count(), oligos.size()), [&](std::size_t c) {
        if (!oligos[c].letters.empty() || begin[c + 1] - begin[c] < 2) return;
        Letters first;
        reads.get(clusters.firstRead[c], first);
        const auto near = NearestRebuilt(rebuilt, turned, [&](const Letters& oligo, int most) { return InfixDistance(oligo, first, most); });
        if (near) oligos[c] = *near;
    });
}

std::vector<Letters> RebuiltInnerOligos(const PoolHeader& header, const Letters& forward, const Letters& closing,
                                        const std::uint8_t* payloads, const std::vector<OligoState>& states) {
    std::vector<Letters> rebuilt;
    if (header.forwardPrimerLength != static_cast<int>(forward.size()) || header.reversePrimerLength != static_cast<int>(closing.size())) {
        return rebuilt;
    }
    const int letters = PhysicalLength(header.length);
    const ScreenTest screen(header.screen, Primers{forward, closing}, letters);
    if (screen.PrimersBreakScreen()) return rebuilt;
    const Scrambler data(header.poolId, DataLayout(header.length, header.totalOligos));
    const NanoporeEncoder encoder(data, screen);
    const auto p = static_cast<std::size_t>(data.Layout().payloadBytes);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(letters + 3) / 4);
    for (std::uint32_t a = 0; a < states.size(); ++a) {
        if (states[a].state != kOligoRebuilt || !encoder.Encode(a, payloads + a * p, packed.data())) continue;
        Letters oligo(static_cast<std::size_t>(letters));
        UnpackLetters(packed.data(), letters, oligo.data());
        rebuilt.push_back(std::move(oligo));
    }
    return rebuilt;
}

ErrorProfile ProfileOfClusters(const ReadAccess& reads, const ReadClusters& clusters, const std::vector<ClusterOligo>& oligos,
                               const BodyFrame& body, const Cores& cores) {
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    const std::size_t count = std::min(clusters.Count(), oligos.size());
    // Runs of clusters, each with a profile of its own, added up at the end.
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(count, std::size_t{cores.Threads()} * 8));
    std::vector<ErrorProfile> profiles(parts);
    cores.ForEach(parts, [&](std::size_t part) {
        Letters read;
        ErrorProfile& profile = profiles[part];
        SizeFor(body, profile);
        for (std::size_t c = count * part / parts; c < count * (part + 1) / parts; ++c) {
            if (oligos[c].letters.empty()) continue;
            bool firstBackwards = oligos[c].backwards;
            for (std::uint32_t m = begin[c]; m < begin[c + 1]; ++m) {
                const std::uint32_t r = members[m];
                reads.get(r, read);
                const bool reversed = r < clusters.reversed.size() && clusters.reversed[r];
                const std::optional<bool> counted = AddAlignedRead(read, oligos[c].letters, body, reversed != firstBackwards, profile);
                // A read found the other way round than guessed: the guess
                // for the cluster's first read was wrong.
                if (counted) firstBackwards = *counted != reversed;
            }
        }
    });
    ErrorProfile total;
    total.clustered = true;
    SizeFor(body, total);
    for (const ErrorProfile& profile : profiles) total.Add(profile);
    return total;
}

Letters InnerOligoOf(const Letters& plainBody) {
    const int length = static_cast<int>(plainBody.size());
    const inner::InnerShape shape = NanoporeShape(length);
    // The encoder reads a word at a time: room past the message's end.
    std::vector<std::uint8_t> message(static_cast<std::size_t>(shape.messageBytes) + 8, 0);
    PackLetters(plainBody.data(), length, message.data());
    Letters letters(static_cast<std::size_t>(inner::LettersFor(shape)));
    inner::Encode(shape, message.data(), letters.data());
    return letters;
}

}  // namespace quenlix::pool::recover

namespace quenlix::pool::recover {

std::vector<ClusterOligo> InnerClusterOligos(const std::vector<Letters>& bodies,
                                             const std::function<bool(const Letters&)>& accepts) {
    std::vector<ClusterOligo> oligos(bodies.size());
    for (std::size_t c = 0; c < bodies.size(); ++c) {
        if (!bodies[c].empty() && accepts(bodies[c])) oligos[c].letters = InnerOligoOf(bodies[c]);
    }
    return oligos;
}

}  // namespace quenlix::pool::recover
