#include "pool/recover/ClusterConsensus.h"

#include <edlib.h>

#include <algorithm>
#include <array>

#include "pool/recover/Cores.h"

namespace quenlix::pool::recover {

namespace {

constexpr int kRounds = 3;
constexpr double kMostErrorShare = 0.4;  // reads further from the draft than this per letter do not vote
constexpr std::size_t kMostDoubts = 12;
constexpr std::uint8_t kGap = 4;          // at a position: the read lacks it

struct Votes {
    std::vector<std::array<std::uint32_t, 5>> at;       // per draft position: letters 0-3, kGap
    std::vector<std::array<std::uint32_t, 4>> before;   // per draft position (and one past the end): a letter added before it
    std::vector<std::uint32_t> spanned;                 // reads whose alignment covers the gap before the position
    std::uint32_t reads = 0;
};

// The part of a read that the draft spans: adapter letters at its ends
// fall away (the draft's ends are free within the read); the whole read
// when the draft lies beyond its ends (a trimmed read).
std::pair<std::size_t, std::size_t> SpannedPart(const Letters& read, const Letters& draft) {
    const EdlibAlignResult result =
        edlibAlign(reinterpret_cast<const char*>(draft.data()), static_cast<int>(draft.size()), reinterpret_cast<const char*>(read.data()),
                   static_cast<int>(read.size()), edlibNewAlignConfig(-1, EDLIB_MODE_HW, EDLIB_TASK_LOC, nullptr, 0));
    std::pair<std::size_t, std::size_t> part{0, read.size()};
    if (result.status == EDLIB_STATUS_OK && result.numLocations > 0) {
        // A few letters to spare at each end: where the draft ends in a
        // run or an error, its end within the read is a letter or two off,
        // and the letters kept that it does not span cost only a vote in
        // the gap beyond the draft's end, which no read spans.
        constexpr int kSpare = 2;
        const int last = result.endLocations[result.numLocations - 1];
        part = {static_cast<std::size_t>(std::max(0, result.startLocations[0] - kSpare)),
                static_cast<std::size_t>(std::min(static_cast<int>(read.size()), last + 1 + kSpare))};
    }
    edlibFreeAlignResult(result);
    return part;
}

// One read's alignment within the draft, added to the votes; false when it
// lies too far from the draft to vote. A read votes once in a gap (for the
// first letter it adds there).
bool AddVotes(const Letters& whole, const Letters& draft, Votes& votes) {
    const auto [from, to] = SpannedPart(whole, draft);
    const Letters read(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.begin() + static_cast<std::ptrdiff_t>(to));
    if (read.empty()) return false;
    const int most = std::max(4, static_cast<int>(kMostErrorShare * static_cast<double>(read.size())));
    const EdlibAlignResult result =
        edlibAlign(reinterpret_cast<const char*>(read.data()), static_cast<int>(read.size()), reinterpret_cast<const char*>(draft.data()),
                   static_cast<int>(draft.size()), edlibNewAlignConfig(most, EDLIB_MODE_HW, EDLIB_TASK_PATH, nullptr, 0));
    const bool aligned = result.status == EDLIB_STATUS_OK && result.editDistance >= 0 && result.numLocations > 0;
    if (aligned) {
        std::size_t t = static_cast<std::size_t>(result.startLocations[0]), q = 0;
        const std::size_t first = t;
        std::size_t lastGap = SIZE_MAX;
        for (int i = 0; i < result.alignmentLength; ++i) {
            switch (result.alignment[i]) {
            case EDLIB_EDOP_MATCH:
            case EDLIB_EDOP_MISMATCH:
                ++votes.at[t][read[q]];
                ++t;
                ++q;
                break;
            case EDLIB_EDOP_INSERT:  // a letter of the read the draft lacks
                if (lastGap != t) ++votes.before[t][read[q]];
                lastGap = t;
                ++q;
                break;
            default:  // a draft letter the read lacks
                ++votes.at[t][kGap];
                ++t;
                break;
            }
        }
        for (std::size_t g = first + 1; g < t; ++g) ++votes.spanned[g];
        ++votes.reads;
    }
    edlibFreeAlignResult(result);
    return aligned;
}

struct Round {
    Letters letters;
    std::vector<std::pair<std::uint32_t, Doubt>> doubts;  // (margin, doubt)
};

// The next draft from the votes: a position is kept when most reads give
// it a letter, a letter is added where most reads that span the gap add it.
Round Decide(const Letters& draft, const Votes& votes) {
    Round round;
    const std::uint32_t n = votes.reads;
    for (std::size_t t = 0; t <= draft.size(); ++t) {
        const auto& added = votes.before[t];
        const auto best = static_cast<std::uint8_t>(std::max_element(added.begin(), added.end()) - added.begin());
        const std::uint32_t spanning = votes.spanned[t];
        if (spanning > 0 && added[best] > 0) {
            const auto position = static_cast<std::uint32_t>(round.letters.size());
            const bool insert = 2 * added[best] > spanning;
            const std::uint32_t margin = insert ? 2 * added[best] - spanning : spanning - 2 * added[best];
            if (insert) round.letters.push_back(best);
            // The other way: leave the added letter out, or put it in.
            if (insert) {
                round.doubts.push_back({margin, {Doubt::Kind::Drop, position, 0}});
            } else {
                round.doubts.push_back({margin, {Doubt::Kind::Insert, position, best}});
            }
        }
        if (t == draft.size()) break;
        const auto& at = votes.at[t];
        std::array<std::uint8_t, 4> order{0, 1, 2, 3};
        std::sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) { return at[a] > at[b]; });
        const std::uint32_t letterVotes = at[0] + at[1] + at[2] + at[3];
        // A position is kept when most reads give it a letter; reads that
        // do not reach it count against it, so a draft's flank, which few
        // reads reach, is dropped.
        const bool keep = 2 * letterVotes > n;
        const std::uint32_t keepMargin = keep ? 2 * letterVotes - n : n - 2 * letterVotes;
        const auto position = static_cast<std::uint32_t>(round.letters.size());
        if (keep) {
            round.letters.push_back(order[0]);
            if (at[order[1]] > 0) round.doubts.push_back({at[order[0]] - at[order[1]], {Doubt::Kind::Substitute, position, order[1]}});
            if (at[kGap] > 0) round.doubts.push_back({keepMargin, {Doubt::Kind::Drop, position, 0}});
        } else if (letterVotes > 0) {
            round.doubts.push_back({keepMargin, {Doubt::Kind::Insert, position, order[0]}});
        }
    }
    return round;
}

}  // namespace

ClusterConsensus ConsensusOf(const std::vector<Letters>& reads) {
    ClusterConsensus out;
    std::vector<std::size_t> byLength(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) byLength[i] = i;
    std::sort(byLength.begin(), byLength.end(), [&](std::size_t a, std::size_t b) { return reads[a].size() < reads[b].size(); });
    Letters draft = reads[byLength[byLength.size() / 2]];
    out.letters = draft;
    out.reads = 1;
    if (reads.size() < 2) return out;
    for (int r = 0; r < kRounds; ++r) {
        Votes votes;
        votes.at.assign(draft.size(), {});
        votes.before.assign(draft.size() + 1, {});
        votes.spanned.assign(draft.size() + 1, 0);
        for (const Letters& read : reads) AddVotes(read, draft, votes);
        if (votes.reads == 0) break;
        Round round = Decide(draft, votes);
        std::stable_sort(round.doubts.begin(), round.doubts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.doubts.clear();
        for (std::size_t d = 0; d < std::min(kMostDoubts, round.doubts.size()); ++d) out.doubts.push_back(round.doubts[d].second);
        out.reads = votes.reads;
        const bool same = round.letters == draft;
        out.letters = round.letters;
        if (same || round.letters.empty()) break;
        draft = std::move(round.letters);
    }
    return out;
}

std::vector<ClusterConsensus> ConsensusOfEach(const ReadAccess& reads, const ReadClusters& clusters, const Cores& cores) {
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    std::vector<ClusterConsensus> out(clusters.Count());
    constexpr std::size_t kClustersAPiece = 64;
    cores.ForEach((clusters.Count() + kClustersAPiece - 1) / kClustersAPiece, [&](std::size_t piece) {
        std::vector<Letters> letters;
        for (std::size_t c = piece * kClustersAPiece; c < std::min(clusters.Count(), (piece + 1) * kClustersAPiece); ++c) {
            letters.resize(begin[c + 1] - begin[c]);
            for (std::uint32_t m = begin[c]; m < begin[c + 1]; ++m) {
                Letters& read = letters[m - begin[c]];
                reads.get(members[m], read);
                if (clusters.reversed[members[m]]) ReverseComplement(read.data(), read.size());
            }
            out[c] = ConsensusOf(letters);
            out[c].reads = static_cast<std::uint32_t>(letters.size());
        }
    });
    return out;
}

Letters WithDoubts(const ClusterConsensus& consensus, const std::vector<std::size_t>& chosen) {
    const Letters& letters = consensus.letters;
    std::vector<std::uint8_t> drop(letters.size(), 0);
    Letters substituted = letters;
    std::vector<std::vector<std::uint8_t>> inserts(letters.size() + 1);
    for (const std::size_t c : chosen) {
        const Doubt& d = consensus.doubts[c];
        switch (d.kind) {
        case Doubt::Kind::Substitute: substituted[d.position] = d.letter; break;
        case Doubt::Kind::Drop: drop[d.position] = 1; break;
        case Doubt::Kind::Insert: inserts[d.position].push_back(d.letter); break;
        }
    }
    Letters out;
    out.reserve(letters.size() + 4);
    for (std::size_t i = 0; i <= letters.size(); ++i) {
        out.insert(out.end(), inserts[i].begin(), inserts[i].end());
        if (i < letters.size() && !drop[i]) out.push_back(substituted[i]);
    }
    return out;
}

}  // namespace quenlix::pool::recover
