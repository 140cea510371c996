#include "pool/recover/AddressVote.h"

#include <algorithm>
#include <cstdlib>

namespace quenlix::pool::recover {

// One read, unpacked in the orientation asked for.
void ReadLetters(const std::uint8_t* packed, int length, bool reversed, std::uint8_t* letters) {
    // Backwards, the read is turned while packed, four letters a byte.
    std::array<std::uint8_t, 128> turned;
    if (reversed && length <= 4 * static_cast<int>(turned.size())) {
        ReverseComplementPacked(packed, length, turned.data());
        UnpackLetters(turned.data(), length, letters);
        return;
    }
    UnpackLetters(packed, length, letters);
    if (reversed) ReverseComplement(letters, static_cast<std::size_t>(length));
}

// Whether `body` is the body the pool's writer makes of the address and
// payload it decodes to. The writer keeps the first seed, counted from one
// that the address picks, whose oligo meets the screen: a true oligo always
// is so written, while a wrong body whose check holds by chance (one in 2^c)
// carries a seed the writer would have passed over, or never reached,
// about 49 times in 50. With few check bits that is the rest of what a body
// can tell of itself.
bool AsWritten(const OligoEncoder& writer, const OligoLayout& layout, const std::uint8_t* body, const DecodedOligo& decoded,
               const std::uint8_t* payload) {
    std::array<std::uint8_t, OligoEncoder::kMaxWords * 8> written{};
    if (!writer.Encode(decoded.address, payload, written.data())) return false;
    // The letters only: the bits after the last letter are no part of it.
    const auto whole = static_cast<std::size_t>(2 * layout.length / 8);
    if (std::memcmp(written.data(), body, whole) != 0) return false;
    const int rest = 2 * layout.length % 8;
    const auto mask = static_cast<std::uint8_t>(0xFF00 >> rest);
    return rest == 0 || ((written[whole] ^ body[whole]) & mask) == 0;
}

// A data body decoded; with `writer`, its check holds only if the writer
// made it so too.
DecodedOligo DecodeData(const Scrambler& scrambler, const OligoEncoder* writer, const std::uint8_t* body, std::uint8_t* payload) {
    DecodedOligo d = DecodeOligo(scrambler, body, payload);
    if (d.checkHolds && writer) d.checkHolds = AsWritten(*writer, scrambler.Layout(), body, d, payload);
    return d;
}



// Votes of the reads of one address, letter by letter (kAbstains abstains);
// true when the winner has a strict majority at every position.
bool Consensus(const std::vector<Letters>& reads, int length, std::uint8_t* consensusLetters) {
    std::vector<std::array<std::uint16_t, 5>> votes(static_cast<std::size_t>(length), std::array<std::uint16_t, 5>{});
    for (const Letters& read : reads) {
        for (int i = 0; i < length; ++i) ++votes[static_cast<std::size_t>(i)][read[static_cast<std::size_t>(i)]];
    }
    bool strict = true;
    for (int i = 0; i < length; ++i) {
        const auto& v = votes[static_cast<std::size_t>(i)];
        const auto best = static_cast<std::uint8_t>(std::max_element(v.begin(), v.begin() + 4) - v.begin());
        consensusLetters[i] = best;
        strict = strict && 2u * v[best] > reads.size() - v[kAbstains];
    }
    return strict;
}

// A read one letter short or long, stretched or shrunk to `length` at the
// point where it agrees best with `reference`; a lacking letter abstains.
void Align(const std::uint8_t* read, int readLength, const std::uint8_t* reference, int length, Letters& out) {
    const int shift = readLength - length;  // -1: a letter was lost, +1: one was added
    std::vector<int> suffix(static_cast<std::size_t>(length) + 2, 0);
    for (int k = length - 1; k >= 0; --k) {
        const int i = k + shift;  // read position that lines up with reference[k] after the indel
        suffix[static_cast<std::size_t>(k)] = suffix[static_cast<std::size_t>(k) + 1] + (i >= 0 && i < readLength && read[i] == reference[k]);
    }
    int bestK = 0, bestScore = -1, prefix = 0;
    for (int k = 0; k <= length - (shift < 0 ? 1 : 0); ++k) {
        // positions before k line up directly; from k on (after the lost
        // letter at k, or the added one at read[k]) shifted by one
        const int score = prefix + suffix[static_cast<std::size_t>(k) + (shift < 0 ? 1 : 0)];
        if (score > bestScore) {
            bestScore = score;
            bestK = k;
        }
        if (k < length && k < readLength) prefix += read[k] == reference[k];
    }
    out.assign(static_cast<std::size_t>(length), kAbstains);
    for (int k = 0; k < length; ++k) {
        if (k < bestK) {
            out[static_cast<std::size_t>(k)] = read[k];
        } else if (shift < 0) {
            if (k > bestK) out[static_cast<std::size_t>(k)] = read[k - 1];
        } else {
            out[static_cast<std::size_t>(k)] = read[k + 1];
        }
    }
}

// Letters whose reverse complement is a valid oligo too (its check holds,
// by a chance of one in 2^c): the reads of one oligo then also land at
// another address, in the other orientation, and if that address's own
// oligo was lost they would stand in for it. A vote that gives such letters
// is only a guess that a codeword must prove; a single read is not taken.
// With few check bits (one oligo in 2^c reads validly backwards: hundreds
// of thousands in a large pool) the doubt needs evidence, or every such
// oligo becomes a guess and the codewords drown in them: where reads whose
// check holds elected another seed for the other address, that address has
// its own oligo, and the backward reading places none of its reads there.
bool ValidBackwards(const std::uint8_t* letters, int length, const Decoder& decoder) {
    const Scrambler& scrambler = decoder.scrambler;
    Letters backwards(letters, letters + length);
    ReverseComplement(backwards.data(), backwards.size());
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(scrambler.Layout().payloadBytes));
    PackLetters(backwards.data(), length, packed.data());
    const DecodedOligo d = decoder.DecodeBody(packed.data(), payload.data());
    if (!d.checkHolds || d.address >= (std::uint64_t{1} << scrambler.Layout().addressBits)) return false;
    if (!decoder.seedOf || !decoder.settled) return true;
    if (d.address >= decoder.seedOf->size()) return false;  // no oligo of the pool there
    const bool ownOligoElsewhere = (*decoder.settled)[d.address] && (*decoder.seedOf)[d.address] != d.seed;
    return !ownOligoElsewhere;
}

constexpr int kMostDifferences = 3;
constexpr int kMostStrayDifferences = 6;

// Takes out the reads that differ from the plurality of the letters in
// more than kMostStrayDifferences places, when at least two others are
// left; `exact` (the reads of the right length, first) follows. True when
// any went.
bool DropStrays(std::vector<Letters>& votes, std::size_t& exact, int length, Letters& plurality) {
    if (votes.size() < 3) return false;
    Consensus(votes, length, plurality.data());
    std::vector<char> stray(votes.size(), 0);
    std::size_t strays = 0;
    for (std::size_t q = 0; q < votes.size(); ++q) {
        int differences = 0;
        for (int i = 0; i < length; ++i) {
            const std::uint8_t letter = votes[q][static_cast<std::size_t>(i)];
            differences += letter != kAbstains && letter != plurality[static_cast<std::size_t>(i)];
        }
        stray[q] = differences > kMostStrayDifferences;
        strays += stray[q];
    }
    if (strays == 0 || votes.size() - strays < 2) return false;
    std::size_t kept = 0, keptExact = 0;
    for (std::size_t q = 0; q < votes.size(); ++q) {
        if (stray[q]) continue;
        keptExact += q < exact;
        if (kept != q) votes[kept] = std::move(votes[q]);
        ++kept;
    }
    votes.resize(kept);
    exact = keptExact;
    return true;
}

// When the vote ties: a read whose check holds, and from which every other
// read of the address differs in a few letters only (a read with errors
// all over whose check holds by chance has others far from it). Only reads
// of the right length are compared: the others were aligned to these.
bool TrustedRead(const std::vector<Letters>& votes, std::size_t exact, int length, std::uint64_t address,
                 Decoder& decoder, std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> packed(decoder.body.size());
    for (std::size_t q = 0; q < exact; ++q) {
        PackLetters(votes[q].data(), length, packed.data());
        const DecodedOligo d = decoder.DecodeBody(packed.data(), decoder.payload.data());
        if (!d.checkHolds || d.address != address) continue;
        bool close = true;
        for (std::size_t other = 0; other < votes.size() && close; ++other) {
            int differences = 0;
            for (int i = 0; i < length; ++i) {
                const std::uint8_t letter = votes[other][static_cast<std::size_t>(i)];
                differences += letter != kAbstains && letter != votes[q][static_cast<std::size_t>(i)];
            }
            close = differences <= kMostDifferences;
        }
        if (close && !ValidBackwards(votes[q].data(), length, decoder)) {
            payload = decoder.payload;
            return true;
        }
    }
    return false;
}



bool GuessFromDisagreements(const std::vector<Letters>& votes, std::size_t exact, int length, std::uint64_t address,
                            Decoder& decoder, std::vector<std::uint8_t>& payload) {
    std::vector<int> positions;
    std::vector<std::array<std::uint8_t, 4>> choices;
    std::vector<int> choiceCount;
    for (int i = 0; i < length; ++i) {
        std::array<std::uint8_t, 4> seen{};
        int distinct = 0;
        for (std::size_t q = 0; q < exact; ++q) {
            const std::uint8_t letter = votes[q][static_cast<std::size_t>(i)];
            bool known = false;
            for (int d = 0; d < distinct; ++d) known = known || seen[static_cast<std::size_t>(d)] == letter;
            if (!known && distinct < 4) seen[static_cast<std::size_t>(distinct++)] = letter;
        }
        if (distinct > 1) {
            if (static_cast<int>(positions.size()) == kMostGuessedPositions) return false;
            positions.push_back(i);
            choices.push_back(seen);
            choiceCount.push_back(distinct);
        }
    }
    if (positions.empty()) return false;
    Letters guess = votes[0];
    std::vector<std::uint8_t> packed(decoder.body.size());
    std::vector<int> pick(positions.size(), 0);
    int holding = 0;
    std::vector<std::uint8_t> found;
    for (;;) {
        for (std::size_t n = 0; n < positions.size(); ++n) {
            guess[static_cast<std::size_t>(positions[n])] = choices[n][static_cast<std::size_t>(pick[n])];
        }
        PackLetters(guess.data(), length, packed.data());
        const DecodedOligo d = decoder.DecodeBody(packed.data(), decoder.payload.data());
        if (d.checkHolds && d.address == address && !ValidBackwards(guess.data(), length, decoder)) {
            ++holding;
            found = decoder.payload;
        }
        std::size_t n = 0;
        while (n < pick.size() && ++pick[n] == choiceCount[n]) pick[n++] = 0;
        if (n == pick.size()) break;
    }
    if (holding != 1) return false;  // none, or more than one: no guess
    payload = found;
    return true;
}

// A letter string picked out of `candidates` by its check alone is taken as
// read when a wrong one passing by chance is out of the question: one in
// 4096 or less at the pool's check width. Otherwise it is a guess that a
// codeword must prove.
bool CheckSettles(std::uint64_t candidates, int checkBits) {
    return checkBits >= 12 && candidates <= (std::uint64_t{1} << (checkBits - 12));
}

// The reads of one address, each of its own length (a few letters more or
// fewer than the body), aligned to a reference letter string by edit
// distance within a narrow band: a letter lost, one added, or one of each
// far apart then costs the read a letter or two of its vote rather than
// every letter in between. Each reference position gets a vote for a letter
// or for leaving it out; each gap between two positions (and before the
// first, after the last) a vote for a letter added there or for nothing.
namespace {

class BandVote {
public:
    static constexpr int kBand = 4;
    static constexpr std::uint8_t kLeftOut = 4;  // at a position: the read lacks it; in a gap: nothing added

    void Start(const Letters& reference) {
        reference_ = reference;
        at_.assign(reference.size(), {});
        between_.assign(reference.size() + 1, {});
        reads_ = 0;
    }
    void Add(const Letters& read) {
        const int n = static_cast<int>(reference_.size()), m = static_cast<int>(read.size());
        if (std::abs(n - m) > kBand) return;
        constexpr int width = 2 * kBand + 1;
        constexpr int far = 1 << 20;
        // cost_[i * width + t]: reference letters [0, i) against read letters [0, j), j = i + t - kBand
        cost_.assign(static_cast<std::size_t>(n + 1) * width, far);
        auto cost = [&](int i, int t) -> int& { return cost_[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(t)]; };
        for (int i = 0; i <= n; ++i) {
            for (int t = 0; t < width; ++t) {
                const int j = i + t - kBand;
                if (j < 0 || j > m) continue;
                if (i == 0 || j == 0) {
                    cost(i, t) = i + j;
                    continue;
                }
                int best = cost(i - 1, t) + (reference_[static_cast<std::size_t>(i - 1)] != read[static_cast<std::size_t>(j - 1)]);
                if (t + 1 < width) best = std::min(best, cost(i - 1, t + 1) + 1);  // reference letter i-1 lacking
                if (t > 0) best = std::min(best, cost(i, t - 1) + 1);              // read letter j-1 added
                cost(i, t) = best;
            }
        }
        // Back from the end, straight steps first; letters added in one gap
        // vote with the last of them.
        std::vector<std::uint8_t> atVote(static_cast<std::size_t>(n), kLeftOut), gapVote(static_cast<std::size_t>(n) + 1, kLeftOut);
        int i = n, t = m - n + kBand;
        while (i > 0 || i + t - kBand > 0) {
            const int j = i + t - kBand;
            if (i > 0 && j > 0 &&
                cost(i, t) == cost(i - 1, t) + (reference_[static_cast<std::size_t>(i - 1)] != read[static_cast<std::size_t>(j - 1)])) {
                atVote[static_cast<std::size_t>(i - 1)] = read[static_cast<std::size_t>(j - 1)];
                --i;
            } else if (i > 0 && t + 1 < width && cost(i, t) == cost(i - 1, t + 1) + 1) {
                --i;
                ++t;
            } else {
                gapVote[static_cast<std::size_t>(i)] = read[static_cast<std::size_t>(j - 1)];
                --t;
            }
        }
        for (int k = 0; k < n; ++k) ++at_[static_cast<std::size_t>(k)][atVote[static_cast<std::size_t>(k)]];
        for (int k = 0; k <= n; ++k) ++between_[static_cast<std::size_t>(k)][gapVote[static_cast<std::size_t>(k)]];
        ++reads_;
    }
    // Every gap and position in order (2k: the gap before position k,
    // 2k + 1: position k), each decided for its leading vote, ties going
    // to what the reference has there: its letter, nothing added. Where
    // the lead is no strict majority, `undecided` gets the slot and the
    // votes that could be right there (every one with a vote, the leader
    // first).
    struct Choice {
        std::size_t slot;
        std::vector<std::uint8_t> options;
    };
    std::vector<std::uint8_t> Decide(std::vector<Choice>& undecided) const {
        std::vector<std::uint8_t> decided(2 * reference_.size() + 1);
        undecided.clear();
        for (std::size_t slot = 0; slot < decided.size(); ++slot) {
            const auto& votes = slot % 2 ? at_[slot / 2] : between_[slot / 2];
            const std::uint8_t fallback = slot % 2 ? reference_[slot / 2] : kLeftOut;
            std::uint8_t pick = fallback;
            for (std::uint8_t v = 0; v < 5; ++v) {
                if (votes[v] > votes[pick]) pick = v;
            }
            decided[slot] = pick;
            if (2u * votes[pick] > reads_) continue;
            Choice choice{slot, {pick}};
            for (std::uint8_t v = 0; v < 5; ++v) {
                if (v != pick && votes[v] > 0) choice.options.push_back(v);
            }
            undecided.push_back(std::move(choice));
        }
        return decided;
    }
    static Letters LettersOf(const std::vector<std::uint8_t>& decided) {
        Letters out;
        for (const std::uint8_t v : decided) {
            if (v != kLeftOut) out.push_back(v);
        }
        return out;
    }
    std::uint32_t Reads() const { return reads_; }

private:
    Letters reference_;
    std::vector<std::array<std::uint16_t, 5>> at_, between_;
    std::vector<int> cost_;
    std::uint32_t reads_ = 0;
};

}  // namespace


// The reads of an address that the plain vote made no oligo of, voted
// again aligned: first to one of them, then a few rounds to what the
// previous round voted, so that reads a letter or two short or long, or
// with a letter lost and another added, vote with all their letters in
// place. What a strict majority decides everywhere is the oligo if its
// check holds; otherwise every way the undecided gaps and positions can go
// that gives the body length is tried, and exactly one whose check holds
// is the oligo. Either is taken as read when the check is strong enough
// for the number of letter strings tried (CheckSettles), and as a guess
// otherwise; so are letters valid read backwards too. `payload` gets the
// oligo's payload.
Realigned RealignedVote(const std::vector<Letters>& reads, int length, std::uint64_t address, Decoder& decoder,
                        std::vector<std::uint8_t>& payload) {
    constexpr int kRounds = 3;
    constexpr std::uint64_t kMostTries = 4096;
    if (reads.size() < 2) return Realigned::None;
    // The first read to align to: one whose check holds, else one of the
    // body length, else the first. A read rather than a plurality, whose
    // ties would make letters of no read; the ties to come are all tried.
    const Letters* start = nullptr;
    std::vector<std::uint8_t> packed(decoder.body.size());
    for (const Letters& read : reads) {
        if (static_cast<int>(read.size()) != length) continue;
        PackLetters(read.data(), length, packed.data());
        if (decoder.DecodeBody(packed.data(), decoder.payload.data()).checkHolds) {
            start = &read;
            break;
        }
        if (!start) start = &read;
    }
    Letters reference = start ? *start : reads.front();
    BandVote vote;
    std::vector<BandVote::Choice> undecided;
    std::vector<std::uint8_t> decided;
    for (int round = 0; round < kRounds; ++round) {
        vote.Start(reference);
        for (const Letters& read : reads) vote.Add(read);
        decided = vote.Decide(undecided);
        Letters next = BandVote::LettersOf(decided);
        if (next == reference) break;
        reference = std::move(next);
    }
    if (vote.Reads() < 2 || undecided.size() > static_cast<std::size_t>(kMostGuessedPositions)) return Realigned::None;
    std::uint64_t combinations = 1;
    for (const BandVote::Choice& choice : undecided) combinations *= choice.options.size();
    if (combinations > kMostTries) return Realigned::None;
    std::vector<std::size_t> pick(undecided.size(), 0);
    std::uint64_t tried = 0;
    int holding = 0;
    bool backwards = false;
    for (;;) {
        for (std::size_t n = 0; n < undecided.size(); ++n) decided[undecided[n].slot] = undecided[n].options[pick[n]];
        const Letters letters = BandVote::LettersOf(decided);
        if (static_cast<int>(letters.size()) == length) {
            ++tried;
            PackLetters(letters.data(), length, packed.data());
            const DecodedOligo d = decoder.DecodeBody(packed.data(), decoder.payload.data());
            if (d.checkHolds && d.address == address) {
                if (++holding > 1) return Realigned::None;
                payload = decoder.payload;
                backwards = ValidBackwards(letters.data(), length, decoder);
            }
        }
        std::size_t n = 0;
        while (n < pick.size() && ++pick[n] == undecided[n].options.size()) pick[n++] = 0;
        if (n == pick.size()) break;
    }
    if (holding != 1) return Realigned::None;
    return !backwards && CheckSettles(tried, decoder.scrambler.Layout().checkBits) ? Realigned::Read : Realigned::Guess;
}

}  // namespace quenlix::pool::recover
