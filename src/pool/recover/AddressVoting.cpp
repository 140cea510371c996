#include "pool/recover/AddressPlacing.h"

#include <algorithm>
#include <cstdlib>

#include "pool/recover/AddressVote.h"
#include "pool/recover/Report.h"

namespace quenlix::pool::recover {

namespace {

// Each entry placed, as (entry << 2 | role) under its address: 0 and 1
// a read taken forward or reversed, 2 one taken forward that fits
// backwards too, 3 the same read at its backward reading's address.
constexpr std::uint32_t kReversed = 1, kEither = 2, kBackwards = 3;

}  // namespace

void AddressPlacing::VoteAddresses() {
    oligoBytes.assign(static_cast<std::size_t>(total) * p, 0);
    have.assign(static_cast<std::size_t>(total), 0);
    // Oligos taken from one read when the vote tied: used only where the
    // codewords cannot do without them; first those that other reads of
    // the address stand close to, last those read once (Certainty).
    tentative.assign(static_cast<std::size_t>(total), kSettled);
    // Addresses whose reads of the body length made no oligo: their
    // payload as read stays in oligoBytes, for the codewords to weigh.
    misread.assign(static_cast<std::size_t>(total), 0);
    for (std::size_t b = 0; b < bucketCount; ++b) VoteRange(b);
    report.rejectedCheck += filing.rejectedCheck + placing.rejectedCheck - placing.rescued;
    report.readsUsed += placing.readsUsed + report.headerReads;
    report.rejectedLength -= placing.indelPlaced;
    report.oligosRead += placing.oligosRead;
    FreeMemory(scratch);
    FreeMemory(rescuedScratch);
    FreeMemory(seedOf);
    FreeMemory(settled);
}

void AddressPlacing::VoteRange(std::size_t b) {
    const std::vector<std::uint8_t>& entries = buckets.Load(b, scratch);
    const std::vector<std::uint8_t>& more = rescued.Load(b, rescuedScratch);
    const std::uint64_t low = b * span, high = std::min<std::uint64_t>(total, low + span);
    if (low >= high) return;
    // Each entry placed, as (entry << 2 | role) under its address: 0 and 1
    // a read taken forward or reversed, 2 one taken forward that fits
    // backwards too, 3 the same read at its backward reading's address.
    // Entries one letter short or long take roles 0 and 1. The rescued
    // reads follow the range's own entries.
    const std::size_t ownCount = entries.size() / entryBytes;
    const Range range{b, low, high, static_cast<std::size_t>(high - low), entries, more, entryBytes, ownCount, ownCount + more.size() / entryBytes};
    const std::size_t count = range.count;
    const auto entryAt = [&range](std::size_t e) { return range.At(e); };
    // The entries [begin, end) placed under the addresses they vote
    // for; returns the reads of this range that fit nowhere.
    auto place = [&](std::size_t begin, std::size_t end, auto emit) {
        std::uint64_t rejected = 0;
        for (std::size_t e = begin; e < end; ++e) {
            const EntryHead head = HeadOf(entryAt(e));
            const auto item = static_cast<std::uint32_t>(e << 2);
            if (head.kind != kExact) {
                // An indel read goes where exactly one of its readings
                // fits; one that fits two addresses goes to both as one
                // of two, as a read of the body length does.
                bool fits[2];
                for (int o = 0; o < 2; ++o) fits[o] = head.exists(o) && seedOf[head.address(o)] == head.seed(o);
                if (fits[0] != fits[1]) {
                    const int o = fits[0] ? 0 : 1;
                    if (bucketOf(head.address(o)) == b) emit(head.address(o), item | static_cast<std::uint32_t>(o));
                } else if (fits[0] && head.address(0) != head.address(1)) {
                    if (bucketOf(head.address(0)) == b) emit(head.address(0), item | kEither);
                    if (bucketOf(head.address(1)) == b) emit(head.address(1), item | kBackwards);
                }
                continue;
            }
            bool either = false;
            const int chosen = ChosenReading(head, seedOf, either);
            // A read filed twice is counted in the range of its first reading.
            const std::size_t home = head.exists(0) ? bucketOf(head.address(0)) : bucketOf(head.address(1));
            if (chosen < 0) {
                rejected += home == b;
                continue;
            }
            if (bucketOf(head.address(chosen)) == b) {
                emit(head.address(chosen), item | (either ? kEither : static_cast<std::uint32_t>(chosen)));
            }
            if (either && bucketOf(head.address(1)) == b) emit(head.address(1), item | kBackwards);
        }
        return rejected;
    };
    // Under each address in the order they came (a counting sort), on
    // the cores: each part of the entries counts its items per address,
    // and then writes them from where the parts before it leave off.
    // The parts' counts take no more than the items themselves.
    const std::size_t parts =
        std::clamp<std::size_t>(std::min(count / (kPieceReads * 8), count / std::max<std::size_t>(range.addresses, 1)), 1, cores.Threads());
    auto partBegin = [&](std::size_t part) { return count * part / parts; };
    std::vector<std::vector<std::uint32_t>> nextOf(parts);
    std::vector<std::uint64_t> rejectedIn(parts, 0);
    cores.ForEach(parts, [&](std::size_t part) {
        std::vector<std::uint32_t>& counts = nextOf[part];
        counts.assign(range.addresses, 0);
        rejectedIn[part] = place(partBegin(part), partBegin(part + 1), [&](std::uint32_t address, std::uint32_t) { ++counts[address - low]; });
    });
    std::vector<std::uint32_t> firstItem(range.addresses + 1, 0);
    for (std::size_t a = 0; a < range.addresses; ++a) {
        std::uint32_t at = firstItem[a];
        for (std::vector<std::uint32_t>& counts : nextOf) {
            const std::uint32_t n = counts[a];
            counts[a] = at;
            at += n;
        }
        firstItem[a + 1] = at;
    }
    std::vector<std::uint32_t> items(firstItem[range.addresses]);
    cores.ForEach(parts, [&](std::size_t part) {
        std::vector<std::uint32_t>& next = nextOf[part];
        place(partBegin(part), partBegin(part + 1), [&](std::uint32_t address, std::uint32_t item) { items[next[address - low]++] = item; });
    });
    FreeMemory(nextOf);
    for (const std::uint64_t rejected : rejectedIn) placing.rejectedCheck += rejected;
    VoteEach(range, items, firstItem);
    RetryOtherSeeds(range);
    LendSeedlessReads(range);
    buckets.Release(b);
    rescued.Release(b);
}

void AddressPlacing::VoteEach(const Range& range, const std::vector<std::uint32_t>& items, const std::vector<std::uint32_t>& firstItem) {
    // Each address's vote, on all cores in slices of addresses.
    const std::size_t addresses = range.addresses;
    const std::size_t slices = std::max<std::size_t>(1, std::min<std::size_t>(64, addresses / 256));
    std::vector<VoteScratch> scratches;
    scratches.reserve(slices);
    for (std::size_t slice = 0; slice < slices; ++slice) scratches.emplace_back(*this);
    cores.ForEach(slices, [&](std::size_t slice) {
        for (std::size_t n = addresses * slice / slices; n < addresses * (slice + 1) / slices; ++n) {
            VoteAt(range.low + n, range, items, firstItem[n], firstItem[n + 1], scratches[slice]);
        }
    });
    for (const VoteScratch& scratch : scratches) {
        report.errors.Add(scratch.errors);
        placing.readsUsed += scratch.tally.readsUsed;
        placing.indelPlaced += scratch.tally.indelPlaced;
        placing.oligosRead += scratch.tally.oligosRead;
    }
}

void AddressPlacing::VoteAt(std::uint64_t a, const Range& range, const std::vector<std::uint32_t>& items, std::uint32_t begin,
                            std::uint32_t end, VoteScratch& scratch) {
    const auto entryAt = [&range](std::size_t e) { return range.At(e); };
    Decoder& decoder = scratch.decoder;
    Tally& tally = scratch.tally;
    std::vector<Letters>& votes = scratch.votes;
    std::vector<Letters>& eitherWay = scratch.eitherWay;
    std::vector<Letters>& realigning = scratch.realigning;
    std::vector<Letters>& realigningEither = scratch.realigningEither;
    std::vector<std::uint8_t>& consensus = scratch.consensus;
    std::vector<std::uint8_t>& realignedPayload = scratch.realignedPayload;
    std::vector<std::uint8_t>& payload = scratch.payload;
    Letters& consensusLetters = scratch.consensusLetters;
    Letters& readLetters = scratch.readLetters;
    OligoState& state = report.oligos[a];
    state.state = kOligoMissing;
    votes.clear();
    eitherWay.clear();
    std::size_t indelFirst = end, exactOnes = 0;
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint8_t* entry = entryAt(items[i] >> 2);
        if (static_cast<ReadKind>(entry[8] >> 2) != kExact) {
            indelFirst = i;
            break;
        }
        const std::uint32_t role = items[i] & 3;
        std::vector<Letters>& to = role >= kEither ? eitherWay : votes;
        to.emplace_back(static_cast<std::size_t>(length));
        ReadLetters(entry + kEntryHead, length, role == kReversed || role == kBackwards, to.back().data());
        exactOnes += role != kBackwards;
    }
    state.reads = static_cast<std::uint32_t>(votes.size() + eitherWay.size());
    tally.readsUsed += exactOnes;
    for (std::size_t i = indelFirst; i < end; ++i) tally.indelPlaced += (items[i] & 3) != kBackwards;
    std::size_t exact = votes.size();
    if (exact == 0 && eitherWay.empty() && indelFirst == end) return;
    state.reads += static_cast<std::uint32_t>(end - indelFirst);
    if (exact > 0 && end > indelFirst) {
        Consensus(votes, length, consensusLetters.data());
        for (std::uint32_t i = static_cast<std::uint32_t>(indelFirst); i < end; ++i) {
            const std::uint8_t* entry = entryAt(items[i] >> 2);
            // Reads two letters off and those that fit here only
            // as one of two wait for the aligned vote; rescued
            // reads (after the range's own) have the body length.
            const int readLength = length + ExtraLetters(static_cast<ReadKind>(entry[8] >> 2));
            if (std::abs(readLength - length) > 1 || (items[i] & 3) >= kEither) continue;
            readLetters.resize(static_cast<std::size_t>(readLength));
            ReadLetters(entry + kEntryHead, readLength, (items[i] & 3) == kReversed, readLetters.data());
            votes.emplace_back();
            if (readLength == length) {
                votes.back() = readLetters;
            } else {
                Align(readLetters.data(), readLength, consensusLetters.data(), length, votes.back());
            }
        }
        tally.readsUsed += end - indelFirst;
    }
    // The vote first; failing it, the read that most often comes back
    // with its check holding (two reads of which one has an error
    // tie in the vote, yet one of them is right).
    // 0: no strict vote whose check holds; 1: one; 2: one whose
    // letters are valid read backwards too, a guess.
    auto strictVote = [&] {
        if (votes.size() < 2 || !Consensus(votes, length, consensusLetters.data())) return kNoStrictVote;
        PackLetters(consensusLetters.data(), length, consensus.data());
        const DecodedOligo d = decoder.DecodeBody(consensus.data(), payload.data());
        if (!d.checkHolds || d.address != a) return kNoStrictVote;
        return ValidBackwards(consensusLetters.data(), length, decoder) ? kGuessedVote : kVoted;
    };
    StrictVote vote = strictVote();
    // A read far from the others (a letter inserted and another
    // lost further on shift all between; another oligo's read)
    // outvotes nobody, but it can break a strict majority: the
    // vote again without such reads, and what follows without them.
    if (vote == kNoStrictVote && DropStrays(votes, exact, length, consensusLetters)) vote = strictVote();
    // Where the errors of the address's own reads fall, against
    // letters the vote made sure of (consensus letters read here
    // are no reads, and are left out).
    const bool profiled = vote == kVoted && profileErrors && !byConsensus;
    for (std::uint32_t i = begin; profiled && i < end; ++i) {
        const std::uint8_t* entry = entryAt(items[i] >> 2);
        if ((items[i] & 3) >= kEither) continue;
        readLetters.resize(static_cast<std::size_t>(length + ExtraLetters(static_cast<ReadKind>(entry[8] >> 2))));
        ReadLetters(entry + kEntryHead, static_cast<int>(readLetters.size()), (items[i] & 3) == kReversed, readLetters.data());
        recover::AddToProfile(readLetters, consensusLetters, scratch.errors);
    }
    bool found = vote != kNoStrictVote;
    if (vote == kGuessedVote) tentative[a] = kCloseToOthers;
    if (!found && exact >= 1) {
        found = TrustedRead(votes, exact, length, a, decoder, payload);
        tentative[a] = !found ? kSettled : votes.size() >= 2 ? kCloseToOthers : kReadOnce;
    }
    if (!found && exact >= 2) {
        // Last: the letters the reads disagree on, every way; one whose
        // check holds is only a guess, which a codeword must prove.
        found = GuessFromDisagreements(votes, exact, length, a, decoder, payload);
        tentative[a] = found ? kReadOnce : kSettled;
    }
    if ((!found || tentative[a] != kSettled) && !eitherWay.empty()) {
        // The reads that fit this address only as one of two: taken
        // in only now, and only by a strict vote whose check holds,
        // so that they cannot spoil the vote of the address's own
        // reads (they may be another oligo's, read backwards).
        votes.insert(votes.end(), eitherWay.begin(), eitherWay.end());
        if (votes.size() >= 2 && Consensus(votes, length, consensusLetters.data())) {
            PackLetters(consensusLetters.data(), length, consensus.data());
            const DecodedOligo d = decoder.DecodeBody(consensus.data(), decoder.payload.data());
            if (d.checkHolds && d.address == a) {
                const bool guess = ValidBackwards(consensusLetters.data(), length, decoder);
                if (!guess || !found) {
                    payload = decoder.payload;
                    found = true;
                    tentative[a] = guess ? kCloseToOthers : kSettled;
                }
            }
        }
    }
    if (!found || (tentative[a] != kSettled && vote != kGuessedVote)) {
        // The reads of the address aligned afresh, each in its
        // own length; failing that, with the reads that fit here
        // only as one of two. (A strict vote whose letters are
        // valid read backwards too stays a guess however voted.)
        realigning.clear();
        realigningEither.clear();
        for (std::uint32_t i = begin; i < end; ++i) {
            const std::uint8_t* entry = entryAt(items[i] >> 2);
            const auto kind = static_cast<ReadKind>(entry[8] >> 2);
            const std::uint32_t role = items[i] & 3;
            const int readLength = length + ExtraLetters(kind);
            std::vector<Letters>& to = role >= kEither ? realigningEither : realigning;
            to.emplace_back(static_cast<std::size_t>(readLength));
            ReadLetters(entry + kEntryHead, readLength, role == kReversed || role == kBackwards, to.back().data());
        }
        Realigned realigned = RealignedVote(realigning, length, a, decoder, realignedPayload);
        if (realigned == Realigned::None && !realigningEither.empty()) {
            realigning.insert(realigning.end(), realigningEither.begin(), realigningEither.end());
            realigned = RealignedVote(realigning, length, a, decoder, realignedPayload);
        }
        if (realigned == Realigned::Read || (realigned == Realigned::Guess && !found)) {
            if (exact == 0 && !found) tally.readsUsed += end - indelFirst;
            payload = realignedPayload;
            found = true;
            tentative[a] = realigned == Realigned::Read ? kSettled : kReadOnce;
        }
    }
    if (found) {
        std::memcpy(oligoBytes.data() + a * p, payload.data(), p);
        have[a] = 1;
        state.state = kOligoRead;
        ++tally.oligosRead;
    } else if (exact > 0) {
        // The letters most of its reads of the body length
        // give, check failing: their errors spoil a byte or
        // two of the payload, where an erasure would lose it all.
        votes.resize(exact);
        Consensus(votes, length, consensusLetters.data());
        PackLetters(consensusLetters.data(), length, consensus.data());
        const DecodedOligo d = decoder.DecodeBody(consensus.data(), payload.data());
        if (d.address == a && d.seed == seedOf[a]) {
            std::memcpy(oligoBytes.data() + a * p, payload.data(), p);
            misread[a] = 1;
        }
    }
}

void AddressPlacing::RetryOtherSeeds(const Range& range) {
    const std::size_t b = range.b, addresses = range.addresses, count = range.count;
    const std::uint64_t low = range.low, high = range.high;
    const auto entryAt = [&range](std::size_t e) { return range.At(e); };
    // Addresses none of whose reads checks and whose vote made nothing:
    // another oligo without reads that check may have taken the seed,
    // its reads read backwards outnumbering the address's own. Those
    // name the address under a seed of their own: the seed its readings
    // carry most often besides the elected one, and those reads' vote.
    {
        std::vector<char> retry(addresses, 0);
        bool any = false;
        for (std::uint64_t a = low; a < high; ++a) {
            retry[a - low] = !have[a] && !settled[a] && seedOf[a] >= 0;
            any = any || retry[a - low];
        }
        struct Reading {
            std::uint32_t code, entry;
            int orientation;
        };
        std::vector<Reading> others;
        for (std::size_t e = 0; e < count && any; ++e) {
            const EntryHead head = HeadOf(entryAt(e));
            if (head.holds != 0) continue;
            for (int o = 0; o < 2; ++o) {
                if (!head.exists(o) || bucketOf(head.address(o)) != b || !retry[head.address(o) - low]) continue;
                if (head.seed(o) != seedOf[head.address(o)]) others.push_back({head.code[o], static_cast<std::uint32_t>(e), o});
            }
        }
        std::stable_sort(others.begin(), others.end(), [](const Reading& x, const Reading& y) { return x.code < y.code; });
        // The most common seed of each address's other readings, its
        // readings [first, first + count) of `others`.
        struct Candidate {
            std::uint32_t address;
            std::size_t first, count;
        };
        std::vector<Candidate> candidates;
        for (std::size_t i = 0; i < others.size();) {
            const std::uint32_t address = others[i].code >> 8;
            std::size_t best = i, bestCount = 0, end = i;
            while (end < others.size() && others[end].code >> 8 == address) {
                std::size_t j = end;
                while (j < others.size() && others[j].code == others[end].code) ++j;
                if (j - end > bestCount) {
                    best = end;
                    bestCount = j - end;
                }
                end = j;
            }
            i = end;
            if (bestCount >= 2) candidates.push_back({address, best, bestCount});
        }
        // Their votes on the cores: each address is decided alone.
        constexpr std::size_t kCandidatesAPiece = 16;
        const std::size_t pieces = (candidates.size() + kCandidatesAPiece - 1) / kCandidatesAPiece;
        std::vector<std::uint64_t> readIn(pieces, 0);
        cores.ForEach(pieces, [&](std::size_t piece) {
            Decoder decoder(dataScrambler);
            decoder.seedOf = &seedOf;
            decoder.settled = &settled;
            std::vector<Letters> reads;
            std::vector<std::uint8_t> payload(p);
            const std::size_t last = std::min(candidates.size(), (piece + 1) * kCandidatesAPiece);
            for (std::size_t c = piece * kCandidatesAPiece; c < last; ++c) {
                const Candidate& candidate = candidates[c];
                reads.clear();
                for (std::size_t r = candidate.first; r < candidate.first + candidate.count; ++r) {
                    const std::uint8_t* entry = entryAt(others[r].entry);
                    const int readLength = length + ExtraLetters(static_cast<ReadKind>(entry[8] >> 2));
                    reads.emplace_back(static_cast<std::size_t>(readLength));
                    ReadLetters(entry + kEntryHead, readLength, others[r].orientation == 1, reads.back().data());
                }
                const std::uint32_t address = candidate.address;
                const Realigned realigned = RealignedVote(reads, length, address, decoder, payload);
                if (realigned == Realigned::None) continue;
                std::memcpy(oligoBytes.data() + std::size_t{address} * p, payload.data(), p);
                have[address] = 1;
                tentative[address] = realigned == Realigned::Read ? kSettled : kReadOnce;
                report.oligos[address].state = kOligoRead;
                report.oligos[address].reads = static_cast<std::uint32_t>(candidate.count);
                ++readIn[piece];
            }
        });
        for (const std::uint64_t read : readIn) placing.oligosRead += read;
    }
}

void AddressPlacing::LendSeedlessReads(const Range& range) {
    const std::size_t b = range.b, count = range.count;
    const auto entryAt = [&range](std::size_t e) { return range.At(e); };
    // Addresses left without a seed, their one read (or reads that
    // disagree) failing its check: a read naming one of them lends it
    // its payload as read, for the codewords to weigh. Not a read whose
    // other reading fits a seeded address (it is that oligo's, read
    // with errors: this reading is the wrong way round, a random
    // address under a random seed), nor one whose seed lies far along
    // the address's order of seeds: the writer keeps the first that
    // passes the screen, about one in six, so 95 % of oligos carry one
    // of the first 16 against 6 % of random seeds.
    constexpr int kSeedsMostOligosReach = 16;
    const auto fitsSeeded = [&](const EntryHead& head, int o) {
        return head.exists(o) && seedOf[head.address(o)] >= 0 && seedOf[head.address(o)] == head.seed(o);
    };
    const auto seedWithinReach = [&](std::uint32_t address, int seed) {
        const int first = static_cast<int>((address * 0x9E3779B1u) >> 24);
        return ((seed - first) & 0xFF) < kSeedsMostOligosReach;
    };
    {
        Decoder decoder(dataScrambler);
        Letters letters(static_cast<std::size_t>(length));
        std::vector<std::uint8_t> packed(stride), payload(p);
        for (std::size_t e = 0; e < count; ++e) {
            const std::uint8_t* entry = entryAt(e);
            const EntryHead head = HeadOf(entry);
            if (head.kind != kExact || head.holds != 0 || fitsSeeded(head, 0) || fitsSeeded(head, 1)) continue;
            for (int o = 0; o < 2; ++o) {
                if (!head.exists(o)) continue;
                const std::uint32_t address = head.address(o);
                if (bucketOf(address) != b || have[address] || misread[address] || seedOf[address] >= 0) continue;
                if (!seedWithinReach(address, head.seed(o))) continue;
                ReadLetters(entry + kEntryHead, length, o == 1, letters.data());
                PackLetters(letters.data(), length, packed.data());
                const DecodedOligo d = decoder.DecodeBody(packed.data(), payload.data());
                if (d.address != address) continue;
                std::memcpy(oligoBytes.data() + std::size_t{address} * p, payload.data(), p);
                misread[address] = 1;
            }
        }
    }
}

}  // namespace quenlix::pool::recover
