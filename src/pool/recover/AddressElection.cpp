#include "pool/recover/AddressPlacing.h"

#include <algorithm>

#include "pool/recover/AddressVote.h"
#include "pool/recover/SeedElection.h"

namespace quenlix::pool::recover {

namespace {

// A read that fits nowhere because one letter of its seed or of its
// address is wrong: the one change of one such letter, either way round,
// that makes it fit an address under that address's seed with its check
// holding. Only the tail is worked out for each change; the check only
// for the few that fit. On success `fixed` holds the letters as they
// should be, packed, forward.
bool RescueRead(const std::uint8_t* packed, const Scrambler& scrambler, const OligoEncoder* writer, const std::vector<std::int16_t>& seedOf,
                Letters& letters, std::vector<std::uint8_t>& body, std::vector<std::uint8_t>& payload,
                std::vector<std::uint8_t>& fixed, std::uint32_t& code) {
    const OligoLayout& layout = scrambler.Layout();
    const int length = layout.length, tailLetters = layout.tailBits() / 2, tailStart = length - tailLetters;
    const int addressLetters = (layout.addressBits + 1) / 2;
    int found = 0;
    for (int o = 0; o < 2 && found < 2; ++o) {
        ReadLetters(packed, length, o == 1, letters.data());
        auto tryLetters = [&] {
            const int seed = (letters[0] << 6) | (letters[1] << 4) | (letters[2] << 2) | letters[3];
            std::uint64_t tail = 0;
            for (int j = tailStart; j < length; ++j) tail = (tail << 2) | letters[static_cast<std::size_t>(j)];
            const std::uint64_t address = (tail ^ scrambler.TailMask(seed)) >> layout.checkBits;
            if (address >= seedOf.size() || seedOf[address] != seed) return;
            PackLetters(letters.data(), length, body.data());
            const DecodedOligo d = DecodeData(scrambler, writer, body.data(), payload.data());
            if (!d.checkHolds || d.address != address) return;
            if (++found == 1) {
                fixed = body;
                code = static_cast<std::uint32_t>(address << 8) | static_cast<std::uint32_t>(seed);
            }
        };
        for (int n = 0; n < 4 + addressLetters && found < 2; ++n) {
            const auto at = static_cast<std::size_t>(n < 4 ? n : tailStart + (n - 4));
            const std::uint8_t original = letters[at];
            for (std::uint8_t change = 1; change < 4; ++change) {
                letters[at] = static_cast<std::uint8_t>((original + change) & 3);
                tryLetters();
            }
            letters[at] = original;
        }
    }
    return found == 1;
}


}  // namespace


// Which reading of an exact-length read places it: -1 none; `either` when
// it is taken forward and backwards too. A read goes where exactly one of
// its readings matches an address and its seed; where both do, to the one
// whose check holds.
int ChosenReading(const EntryHead& head, const std::vector<std::int16_t>& seedOf, bool& either) {
    bool fits[2];
    for (int o = 0; o < 2; ++o) fits[o] = head.exists(o) && seedOf[head.address(o)] == head.seed(o);
    either = false;
    if (fits[0] != fits[1]) return fits[0] ? 0 : 1;
    if (fits[0] && (head.holds == 1 || head.holds == 2)) return head.holds == 1 ? 0 : 1;
    if (fits[0] && head.holds == 0 && head.address(0) != head.address(1)) {
        // The erring reads of an oligo whose backward reading names an
        // address with no reads of its own that check carry the same votes
        // for both: neither reading can be told from the other here; each
        // address's vote takes them only if it must.
        either = true;
        return 0;
    }
    return -1;
}

void AddressPlacing::ElectSeeds() {
    // The seed of each address: the one most of its checked reads carry,
    // so that a read whose check holds by chance in the wrong orientation
    // cannot speak for an address. An address none of whose reads checks
    // (each has an error somewhere) still has its seed and address
    // repeated across its reads; chance pairs of other readings rarely
    // repeat as often. Every reading of an address is filed in its range,
    // so each range elects its own addresses' seeds.
    seedOf.assign(static_cast<std::size_t>(total), -1);
    std::vector<std::uint32_t> bestVotes(static_cast<std::size_t>(total), 0);
    auto elect = [&](std::vector<std::uint32_t>& votes, std::uint32_t leastVotes, const std::vector<bool>* settled) {
        recover::ElectSeeds(votes, leastVotes, settled, bestVotes, seedOf, cores);
    };
    // Each address range in turn: the readings that `take` lets vote there
    // (those naming an address of range b), then the election.
    std::vector<std::uint32_t> votes;
    auto electInRanges = [&](std::uint32_t leastVotes, const std::vector<bool>* settled, auto take, auto prepare) {
        for (std::size_t b = 0; b < bucketCount; ++b) {
            const std::vector<std::uint8_t>& entries = buckets.Load(b, scratch);
            prepare(entries);
            // The votes gathered on the cores, piece by piece (their order
            // is no matter: the election sorts them).
            const std::size_t count = entries.size() / entryBytes;
            std::vector<std::vector<std::uint32_t>> gathered((count + kPieceReads * 8 - 1) / (kPieceReads * 8));
            cores.ForEach(gathered.size(), [&](std::size_t piece) {
                std::vector<std::uint32_t>& found = gathered[piece];
                for (std::size_t e = piece * kPieceReads * 8; e < std::min(count, (piece + 1) * kPieceReads * 8); ++e) {
                    const EntryHead head = HeadOf(entries.data() + e * entryBytes);
                    for (int o = 0; o < 2; ++o) {
                        if (take(head, o, e) && bucketOf(head.address(o)) == b) found.push_back(head.code[o]);
                    }
                }
            });
            votes.clear();
            for (std::vector<std::uint32_t>& found : gathered) {
                votes.insert(votes.end(), found.begin(), found.end());
                FreeMemory(found);
            }
            elect(votes, leastVotes, settled);
        }
    };
    // Reads whose check holds in one orientation vote for that reading.
    const auto nothingToPrepare = [](const std::vector<std::uint8_t>&) {};
    electInRanges(1, nullptr, [](const EntryHead& head, int o, std::size_t) { return head.holds == (o == 0 ? 1 : 2); },
                  nothingToPrepare);
    settled.assign(static_cast<std::size_t>(total), false);
    for (std::size_t address = 0; address < total; ++address) settled[address] = seedOf[address] >= 0;
    // An oligo whose letters are valid read backwards too (one in 2^c) has
    // reads whose both readings check, which elected nothing above: its
    // address would have no seed and its reads no place. Where one of the
    // two addresses has none yet, those reads elect it, and the other
    // reading (by chance) elects nothing where reads of its own settled it.
    electInRanges(1, &settled, [](const EntryHead& head, int o, std::size_t) { return head.holds == 3 && head.exists(o); },
                  nothingToPrepare);
    for (std::size_t address = 0; address < total; ++address) settled[address] = seedOf[address] >= 0;
    // A read with an error whose one reading already fits a settled address
    // belongs there: its other reading is the same letters read backwards,
    // which all the erring reads of that oligo repeat alike, and would
    // outvote the true reads of an address none of whose reads checks.
    // Reads a letter short or long vote here too (their check is never
    // read: it holds for none of them): their seed and address are read
    // from both ends, and stand as read unless the letter lost or added
    // lies there.
    const auto fitsSettled = [&](const EntryHead& head, int o) {
        return head.exists(o) && settled[head.address(o)] && seedOf[head.address(o)] == head.seed(o);
    };
    // So does a read that one changed letter of its seed or address makes
    // fit a settled address with its check holding: an oligo's reads with
    // such an error all still carry its backward reading, and would take
    // that address from its own reads.
    const std::vector<std::int16_t> settledSeeds = seedOf;
    std::vector<char> voter;  // per entry of the range: its readings vote
    electInRanges(
        2, &settled, [&](const EntryHead& head, int o, std::size_t e) { return voter[e] && head.exists(o); },
        [&](const std::vector<std::uint8_t>& entries) {
            const std::size_t count = entries.size() / entryBytes;
            voter.assign(count, 0);
            cores.ForEach((count + kPieceReads - 1) / kPieceReads, [&](std::size_t piece) {
                Letters letters(static_cast<std::size_t>(length));
                std::vector<std::uint8_t> body(stride), payload(p), fixed;
                for (std::size_t e = piece * kPieceReads; e < std::min(count, (piece + 1) * kPieceReads); ++e) {
                    const std::uint8_t* entry = entries.data() + e * entryBytes;
                    const EntryHead head = HeadOf(entry);
                    if (head.holds != 0 || fitsSettled(head, 0) || fitsSettled(head, 1)) continue;
                    std::uint32_t code = kNoReading;
                    voter[e] = head.kind != kExact ||
                               !RescueRead(entry + kEntryHead, dataScrambler, writer, settledSeeds, letters, body, payload, fixed, code);
                }
            });
        });
    FreeMemory(votes);
    FreeMemory(bestVotes);
}

void AddressPlacing::RescueLost() {
    // Reads that fit nowhere, rescued where one changed letter of their seed
    // or address makes them fit and check; filed anew under their address.
    rescued = Buckets(bucketCount, entryBytes, store.spilling ? &store.file : nullptr, store.limit);
    {
        std::vector<std::vector<std::uint8_t>> fixedEntries;
        for (std::size_t b = 0; b <= bucketCount; ++b) {
            const std::vector<std::uint8_t>& entries = buckets.Load(b, scratch);
            const std::size_t count = entries.size() / entryBytes;
            std::vector<char> lost(count, 0);
            for (std::size_t e = 0; e < count; ++e) {
                const EntryHead head = HeadOf(entries.data() + e * entryBytes);
                if (head.kind != kExact) continue;
                bool either = false;
                const std::size_t home = !head.exists(0) && !head.exists(1) ? orphans
                                         : head.exists(0) ? bucketOf(head.address(0)) : bucketOf(head.address(1));
                lost[e] = home == b && (b == orphans || ChosenReading(head, seedOf, either) < 0);
            }
            std::vector<std::size_t> lostEntries;
            for (std::size_t e = 0; e < count; ++e) {
                if (lost[e]) lostEntries.push_back(e);
            }
            std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> found(lostEntries.size());
            cores.ForEach((lostEntries.size() + kPieceReads - 1) / kPieceReads, [&](std::size_t piece) {
                Letters letters(static_cast<std::size_t>(length));
                std::vector<std::uint8_t> body(stride), payload(p), fixed;
                for (std::size_t i = piece * kPieceReads; i < std::min(lostEntries.size(), (piece + 1) * kPieceReads); ++i) {
                    std::uint32_t code = kNoReading;
                    if (RescueRead(entries.data() + lostEntries[i] * entryBytes + kEntryHead, dataScrambler, writer, seedOf, letters,
                                   body, payload, fixed, code)) {
                        found[i] = {code, fixed};
                    }
                }
            });
            for (const auto& [code, fixed] : found) {
                if (fixed.empty()) continue;
                const EntryHead head{{code, kNoReading}, 1, kExact};
                PutEntry(head, fixed.data(), stride, rescued.Add(bucketOf(code >> 8)));
                ++placing.rescued;
            }
        }
        rescued.Seal();
        buckets.Release(orphans);
    }
}

}  // namespace quenlix::pool::recover
