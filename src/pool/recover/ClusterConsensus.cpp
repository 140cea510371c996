#include "pool/recover/ClusterConsensus.h"

#include <edlib.h>

#include <algorithm>
#include <array>

#include "pool/recover/Cores.h"

namespace quenlix::pool::recover {

namespace {

constexpr int kRounds = 4;
constexpr double kMostErrorShare = 0.4;  // reads further from the draft than this per letter do not vote
constexpr std::size_t kMostDoubts = 12;
constexpr std::uint8_t kGap = 4;          // at a position: the read lacks it

// Letters a read adds in one gap of the draft, as a string of up to
// kMostInserted letters: its length above 16 bits, two bits a letter below.
using InsertCode = std::uint32_t;
constexpr std::size_t kMostInserted = 8;

InsertCode CodeOf(const Letters& inserted) {
    const std::size_t n = std::min(inserted.size(), kMostInserted);
    InsertCode code = static_cast<InsertCode>(n) << 16;
    for (std::size_t i = 0; i < n; ++i) code |= static_cast<InsertCode>(inserted[i] & 3u) << (2 * i);
    return code;
}

struct Votes {
    std::vector<std::array<std::uint32_t, 5>> at;  // per draft position: letters 0-3, kGap
    std::vector<std::pair<std::uint32_t, InsertCode>> inserts;  // (gap, letters) once per read and gap
    std::vector<std::uint32_t> spanned;            // reads whose alignment covers the gap before the position
    std::uint32_t reads = 0;
};

// One read as aligned to the draft: at every draft position it covers its
// letter or kGap, and in every gap the letters it adds there.
struct Placement {
    std::size_t first = 0, end = 0;  // the draft positions covered: [first, end)
    std::vector<std::uint8_t> at;    // per position - first
    std::vector<Letters> added;      // per gap - first, gaps first .. end
};

// Where a run of letters is lost or added, any place along the run (or
// along a repeat) gives the same read; the aligner picks one by the letters
// around it, which differ from read to read. Each gap and each loss moved
// as far left as it goes, the reads that agree vote in one place.
void MoveIndelsLeft(const Letters& draft, Placement& placed) {
    auto matches = [&](std::size_t t) { return placed.at[t - placed.first] == draft[t]; };
    // The gap before position g can move to the one before g - 1 when the
    // letter matched at g - 1 is the one the read adds last: the added
    // letters then read draft[g - 1] first. A gap moves only within the part
    // the read spans (or to the draft's start, if the read reaches it).
    for (std::size_t g = placed.first + 1; g <= placed.end; ++g) {
        Letters& letters = placed.added[g - placed.first];
        if (letters.empty()) continue;
        std::size_t to = g;
        while (to > placed.first && (to - 1 > placed.first || placed.first == 0) && matches(to - 1) &&
               letters.back() == draft[to - 1] && placed.added[to - 1 - placed.first].empty()) {
            letters.insert(letters.begin(), letters.back());
            letters.pop_back();
            --to;
        }
        if (to != g) {
            placed.added[to - placed.first].swap(letters);
            letters.clear();
        }
    }
    // A loss of draft[i .. j) moves to [i - 1, j - 1) when the letter
    // matched at i - 1 is draft[j - 1].
    for (std::size_t i = placed.first; i < placed.end; ++i) {
        if (placed.at[i - placed.first] != kGap) continue;
        std::size_t j = i;
        while (j < placed.end && placed.at[j - placed.first] == kGap) ++j;
        std::size_t from = i, to = j;
        while (from > placed.first && matches(from - 1) && draft[from - 1] == draft[to - 1] && placed.added[from - placed.first].empty()) {
            placed.at[from - 1 - placed.first] = kGap;
            placed.at[to - 1 - placed.first] = draft[to - 1];
            --from;
            --to;
        }
        i = j - 1;
    }
}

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
// letters it adds there).
bool AddVotes(const Letters& whole, const Letters& draft, Votes& votes, Placement& placed) {
    const auto [from, to] = SpannedPart(whole, draft);
    const Letters read(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.begin() + static_cast<std::ptrdiff_t>(to));
    if (read.empty()) return false;
    const int most = std::max(4, static_cast<int>(kMostErrorShare * static_cast<double>(read.size())));
    const EdlibAlignResult result =
        edlibAlign(reinterpret_cast<const char*>(read.data()), static_cast<int>(read.size()), reinterpret_cast<const char*>(draft.data()),
                   static_cast<int>(draft.size()), edlibNewAlignConfig(most, EDLIB_MODE_HW, EDLIB_TASK_PATH, nullptr, 0));
    const bool aligned = result.status == EDLIB_STATUS_OK && result.editDistance >= 0 && result.numLocations > 0;
    if (aligned) {
        placed.first = static_cast<std::size_t>(result.startLocations[0]);
        placed.at.clear();
        for (Letters& letters : placed.added) letters.clear();
        placed.added.resize(draft.size() + 1);
        std::size_t t = placed.first, q = 0;
        for (int i = 0; i < result.alignmentLength; ++i) {
            switch (result.alignment[i]) {
            case EDLIB_EDOP_MATCH:
            case EDLIB_EDOP_MISMATCH:
                placed.at.push_back(read[q]);
                ++t;
                ++q;
                break;
            case EDLIB_EDOP_INSERT:  // a letter of the read the draft lacks
                placed.added[t - placed.first].push_back(read[q]);
                ++q;
                break;
            default:  // a draft letter the read lacks
                placed.at.push_back(kGap);
                ++t;
                break;
            }
        }
        placed.end = t;
        MoveIndelsLeft(draft, placed);
        for (std::size_t p = placed.first; p < placed.end; ++p) ++votes.at[p][placed.at[p - placed.first]];
        // A read spans the gaps between the positions it covers, and the
        // gap beyond either end of the draft that it reaches: a draft that
        // lacks the oligo's first or last letter gets it back where most
        // reads that reach that end carry it.
        for (std::size_t g = placed.first; g <= placed.end; ++g) {
            const bool spans = (g > placed.first || g == 0) && (g < placed.end || g == draft.size());
            if (!spans) continue;
            ++votes.spanned[g];
            const Letters& letters = placed.added[g - placed.first];
            if (!letters.empty()) votes.inserts.push_back({static_cast<std::uint32_t>(g), CodeOf(letters)});
        }
        ++votes.reads;
    }
    edlibFreeAlignResult(result);
    return aligned;
}

struct Round {
    Letters letters;
    std::vector<std::pair<std::uint32_t, Doubt>> doubts;  // (margin, doubt)
    void AddDoubt(std::uint32_t margin, Doubt::Kind kind, std::uint32_t position, std::uint8_t letter = 0) {
        // A doubt names its position in 16 bits: letters that far into a
        // consensus are no oligo's.
        if (position <= Doubt::kMostPosition) doubts.push_back({margin, Doubt(kind, position, letter)});
    }
};

// The next draft from the votes: a position is kept when most reads give
// it a letter, the letters added in a gap when most reads that span the
// gap add them.
Round Decide(const Letters& draft, Votes& votes) {
    Round round;
    const std::uint32_t n = votes.reads;
    std::sort(votes.inserts.begin(), votes.inserts.end());
    std::size_t next = 0;  // the first insert vote of the gap at hand
    for (std::size_t t = 0; t <= draft.size(); ++t) {
        // How many letters the gap gains: as many as most of the reads
        // that span it add at least; each of them the letter most of those
        // reads add there (reads seldom agree on a whole string when some
        // of them err around it).
        std::size_t end = next;
        while (end < votes.inserts.size() && votes.inserts[end].first == t) ++end;
        const std::uint32_t spanning = votes.spanned[t];
        if (spanning > 0 && end > next) {
            std::array<std::uint32_t, kMostInserted + 1> atLeast{};
            for (std::size_t v = next; v < end; ++v) {
                for (std::size_t l = 1; l <= (votes.inserts[v].second >> 16); ++l) ++atLeast[l];
            }
            std::size_t gained = 0;
            while (gained < kMostInserted && 2 * atLeast[gained + 1] > spanning) ++gained;
            const std::size_t voters = std::max<std::size_t>(gained, 1);  // the reads that add this many
            const auto position = static_cast<std::uint32_t>(round.letters.size());
            std::uint8_t firstLetter = 0;
            for (std::size_t slot = 0; slot < voters; ++slot) {
                std::array<std::uint32_t, 4> letters{};
                for (std::size_t v = next; v < end; ++v) {
                    if ((votes.inserts[v].second >> 16) >= voters) ++letters[(votes.inserts[v].second >> (2 * slot)) & 3u];
                }
                const auto letter = static_cast<std::uint8_t>(std::max_element(letters.begin(), letters.end()) - letters.begin());
                if (slot == 0) firstLetter = letter;
                if (gained > 0) round.letters.push_back(letter);
            }
            // The other way, for a gap of one letter or none: leave it
            // out, or put it in.
            const std::uint32_t once = atLeast[1];
            const std::uint32_t margin = 2 * once > spanning ? 2 * once - spanning : spanning - 2 * once;
            if (gained == 1) round.AddDoubt(margin, Doubt::Kind::Drop, position);
            if (gained == 0) round.AddDoubt(margin, Doubt::Kind::Insert, position, firstLetter);
        }
        next = end;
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
            if (at[order[1]] > 0) round.AddDoubt(at[order[0]] - at[order[1]], Doubt::Kind::Substitute, position, order[1]);
            if (at[kGap] > 0) round.AddDoubt(keepMargin, Doubt::Kind::Drop, position);
        } else if (letterVotes > 0) {
            round.AddDoubt(keepMargin, Doubt::Kind::Insert, position, order[0]);
        }
    }
    return round;
}

}  // namespace

Letters ClusterConsensus::Unpacked() const {
    if (length_ == 0) return letters_;
    Letters out(length_);
    UnpackLetters(letters_.data(), length_, out.data());
    return out;
}

void ClusterConsensus::Pack() {
    if (length_ > 0 || letters_.empty() || letters_.size() > UINT16_MAX) return;
    Letters packed((letters_.size() + 3) / 4);
    PackLetters(letters_.data(), static_cast<int>(letters_.size()), packed.data());
    length_ = static_cast<std::uint16_t>(letters_.size());
    letters_.swap(packed);
}

ClusterConsensus ConsensusOf(const std::vector<Letters>& reads) {
    ClusterConsensus out;
    std::vector<std::size_t> byLength(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) byLength[i] = i;
    std::sort(byLength.begin(), byLength.end(), [&](std::size_t a, std::size_t b) { return reads[a].size() < reads[b].size(); });
    Letters draft = reads[byLength[byLength.size() / 2]];
    out.reads = 1;
    if (reads.size() < 2) {
        out.Set(std::move(draft));
        return out;
    }
    Letters letters = draft;
    for (int r = 0; r < kRounds; ++r) {
        Votes votes;
        votes.at.assign(draft.size(), {});
        votes.spanned.assign(draft.size() + 1, 0);
        Placement placed;
        for (const Letters& read : reads) AddVotes(read, draft, votes, placed);
        if (votes.reads == 0) break;
        Round round = Decide(draft, votes);
        std::stable_sort(round.doubts.begin(), round.doubts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Held exactly as many as there are: every cluster's are held at once.
        const std::size_t kept = std::min(kMostDoubts, round.doubts.size());
        std::vector<Doubt> doubts;
        doubts.reserve(kept);
        for (std::size_t d = 0; d < kept; ++d) doubts.push_back(round.doubts[d].second);
        out.doubts = std::move(doubts);
        out.reads = votes.reads;
        const bool same = round.letters == draft;
        letters = round.letters;
        if (same || round.letters.empty()) break;
        draft = std::move(round.letters);
    }
    out.Set(std::move(letters));
    return out;
}

std::vector<ClusterConsensus> ConsensusOfEach(const ReadAccess& reads, const ReadClusters& clusters, const Cores& cores) {
    return ConsensusOfEach(reads, clusters, cores, std::vector<std::uint8_t>(clusters.Count(), 1));
}

std::vector<ClusterConsensus> ConsensusOfEach(const ReadAccess& reads, const ReadClusters& clusters, const Cores& cores,
                                              const std::vector<std::uint8_t>& wanted) {
    std::vector<std::uint32_t> begin, members;
    clusters.Members(begin, members);
    std::vector<ClusterConsensus> out(clusters.Count());
    constexpr std::size_t kClustersAPiece = 64;
    cores.ForEach((clusters.Count() + kClustersAPiece - 1) / kClustersAPiece, [&](std::size_t piece) {
        std::vector<Letters> letters;
        for (std::size_t c = piece * kClustersAPiece; c < std::min(clusters.Count(), (piece + 1) * kClustersAPiece); ++c) {
            if (!wanted[c]) continue;
            letters.resize(begin[c + 1] - begin[c]);
            for (std::uint32_t m = begin[c]; m < begin[c + 1]; ++m) {
                Letters& read = letters[m - begin[c]];
                reads.get(members[m], read);
                if (clusters.reversed[members[m]]) ReverseComplement(read.data(), read.size());
            }
            out[c] = ConsensusOf(letters);
            out[c].reads = static_cast<std::uint32_t>(letters.size());
            out[c].Pack();
        }
    });
    return out;
}

void JoinAlikeClusters(const ReadAccess& reads, ReadClusters& clusters, std::vector<ClusterConsensus>& consensus, const Cores& cores) {
    std::vector<std::uint32_t> sizes;
    for (const ClusterConsensus& c : consensus) sizes.push_back(c.reads);
    const ReadAccess letters{[&] { return consensus.size(); }, [&](std::size_t c, Letters& out) { out = consensus[c].Unpacked(); }};
    std::vector<std::uint32_t> kept;
    ReadClusters joined = JoinAlike(clusters, letters, sizes, kept, &cores);
    std::vector<std::uint8_t> fresh(joined.Count()), stays(consensus.size(), 0);
    for (std::size_t c = 0; c < joined.Count(); ++c) {
        fresh[c] = kept[c] == kNoCluster;
        if (!fresh[c]) stays[kept[c]] = 1;
    }
    // The consensus of the clusters that joined are made afresh: theirs go
    // before the new ones are made, not held beside them.
    for (std::size_t c = 0; c < consensus.size(); ++c) {
        if (!stays[c]) consensus[c] = ClusterConsensus{};
    }
    std::vector<ClusterConsensus> made = ConsensusOfEach(reads, joined, cores, fresh);
    for (std::size_t c = 0; c < joined.Count(); ++c) {
        if (!fresh[c]) made[c] = std::move(consensus[kept[c]]);
    }
    clusters = std::move(joined);
    consensus = std::move(made);
}

Letters WithDoubts(const ClusterConsensus& consensus, const std::vector<std::size_t>& chosen) {
    const Letters letters = consensus.Unpacked();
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
