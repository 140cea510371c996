#include "pool/recover/CodewordDecoding.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pool/ReedSolomon.h"
#include "pool/recover/AddressVote.h"

namespace quenlix::pool::recover {

// Fills in one codeword: its lost data, then its lost redundancy.
void RestoreCodeword(ErasureCode& code, int k, int r, int length, std::vector<std::uint8_t*>& fragments,
                     const std::vector<bool>& present) {
    code.Recover(k, r, length, fragments.data(), present);
    std::vector<std::uint8_t> parity(static_cast<std::size_t>(r) * static_cast<std::size_t>(length));
    std::vector<std::uint8_t*> outputs;
    for (int q = 0; q < r; ++q) outputs.push_back(parity.data() + q * length);
    code.Encode(k, r, length, fragments.data(), outputs.data());
    for (int q = 0; q < r; ++q) {
        if (!present[static_cast<std::size_t>(k + q)]) std::memcpy(fragments[static_cast<std::size_t>(k + q)], outputs[static_cast<std::size_t>(q)], static_cast<std::size_t>(length));
    }
}

// Rows and columns in turn, while either rebuilds something.
void RebuildStripe(const Stripe& stripe, int payloadBytes, ErasureCode& code, std::vector<std::uint8_t>& oligoBytes,
                   std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& tentative,
                   std::vector<OligoState>& oligos, StripeRebuild& tally, const std::vector<std::uint8_t>& misread) {
    std::vector<std::uint32_t>& missing = tally.missing;
    std::vector<std::uint32_t>& unproved = tally.unproved;
    const auto p = static_cast<std::size_t>(payloadBytes);
    const std::uint32_t rows = stripe.allRows(), length = stripe.rowLength();
    std::vector<std::uint8_t> zeros(p, 0);
    std::vector<std::uint8_t> scratch;  // virtual positions: zero bytes that stay zero
    std::vector<std::uint8_t*> cell(rows * length);
    std::vector<bool> known(rows * length);
    std::vector<std::uint32_t> addressOf(rows * length);
    std::uint32_t virtualCells = 0;
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t position = 0; position < length; ++position) virtualCells += PoolGeometry::AddressAt(stripe, row, position) == kVirtual;
    }
    scratch.assign(std::max<std::uint32_t>(virtualCells, 1) * p, 0);
    std::uint32_t nextScratch = 0, unknown = 0;
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t position = 0; position < length; ++position) {
            const std::uint32_t i = row * length + position;
            const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
            addressOf[i] = address;
            if (address == kVirtual) {
                cell[i] = scratch.data() + (nextScratch++) * p;
                known[i] = true;
            } else {
                cell[i] = oligoBytes.data() + static_cast<std::size_t>(address) * p;
                known[i] = have[address] && !tentative[address];
                unknown += !known[i];
            }
        }
    }
    std::vector<std::uint8_t*> fragments;
    std::vector<bool> present;
    std::vector<std::uint8_t> readBytes, checked;
    std::vector<std::uint8_t*> checkedPointers;
    std::vector<bool> erased;
    ReedSolomonDecoder rowDecoder(static_cast<int>(stripe.rowData), static_cast<int>(length - stripe.rowData));
    std::optional<ReedSolomonDecoder> columnDecoder;
    if (stripe.columnParity > 0) columnDecoder.emplace(static_cast<int>(stripe.rows), static_cast<int>(stripe.columnParity));
    // Cells rebuilt by a line that had no position to spare: nothing
    // checked what it was rebuilt from.
    std::vector<std::uint32_t> uncheckedCells;
    bool tainted = false;
    // A line with positions to spare is decoded with errors and erasures
    // first: a known cell that is wrong (an oligo whose check held by
    // chance, too few of its row's others read to show it before) is
    // corrected, not spread over every cell the line rebuilds. A line whose
    // known cells disagree beyond what it can place rebuilds nothing. A
    // line with nothing to spare is taken only when `unchecked`.
    // A cell not known that still holds a value to weigh: a tentative
    // oligo, or one whose reads failed their check.
    auto isSuspect = [&](std::uint32_t i) {
        const std::uint32_t address = addressOf[i];
        if (known[i] || address == kVirtual) return false;
        return have[address] ? tentative[address] != kSettled : !misread.empty() && misread[address];
    };
    std::vector<std::uint8_t> laneBytes, laneDecoded;
    std::vector<std::uint8_t*> lanePointers;
    std::vector<bool> laneErased, suspect;
    std::vector<std::uint32_t> knownWrong;  // per position: the lanes that correct a known cell there
    std::vector<std::uint32_t> suspectErrors;
    // A line with too few positions to spare for its suspect cells as
    // erasures: decoded byte lane by byte lane with them as values, so
    // that a cell wrong in a byte or two costs two positions in those
    // lanes only. A known cell found wrong (its check held by chance)
    // costs two in every lane, as in a line decoded whole, and must be so
    // in two lanes at least: a lane beyond its bound lands on one position
    // here and there, a wrong oligo is wrong in several bytes. Each lane
    // keeps a position to spare besides, but when `unchecked` (no line
    // with one is left). Every cell the line gives stands with the digest:
    // a refusal names it.
    auto trySuspects = [&](bool isRow, std::uint32_t line, bool unchecked) {
        const std::uint32_t count = isRow ? length : rows;
        const std::uint32_t r = count - (isRow ? stripe.rowData : stripe.rows);
        std::uint32_t erasures = 0, suspects = 0;
        suspect.assign(count, false);
        laneErased.assign(count, false);
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? line * length + n : n * length + line;
            suspect[n] = isSuspect(i);
            laneErased[n] = !known[i] && !suspect[n];
            erasures += laneErased[n];
            suspects += suspect[n];
        }
        if (suspects == 0 || erasures >= r) return false;
        ReedSolomonDecoder& decoder = isRow ? rowDecoder : *columnDecoder;
        laneBytes.resize(count);
        laneDecoded.resize(static_cast<std::size_t>(count) * p);
        lanePointers.resize(count);
        for (std::uint32_t n = 0; n < count; ++n) lanePointers[n] = laneBytes.data() + n;
        knownWrong.assign(count, 0);
        suspectErrors.assign(p, 0);
        std::uint32_t knownWrongCount = 0;
        for (std::size_t lane = 0; lane < p; ++lane) {
            for (std::uint32_t n = 0; n < count; ++n) {
                laneBytes[n] = cell[isRow ? line * length + n : n * length + line][lane];
            }
            const ReedSolomonDecoder::Outcome outcome = decoder.Decode(lanePointers.data(), 1, laneErased);
            if (!outcome.decoded) return false;
            for (const int n : outcome.wrong) {
                const auto at = static_cast<std::uint32_t>(n);
                if (suspect[at]) {
                    ++suspectErrors[lane];
                    continue;
                }
                if (addressOf[isRow ? line * length + at : at * length + line] == kVirtual) return false;
                if (knownWrong[at]++ == 0) ++knownWrongCount;
            }
            if (2 * (suspectErrors[lane] + knownWrongCount) + erasures + (unchecked ? 0 : 1) > r) return false;
            for (std::uint32_t n = 0; n < count; ++n) laneDecoded[n * p + lane] = laneBytes[n];
        }
        for (std::uint32_t n = 0; n < count; ++n) {
            if (knownWrong[n] == 1) return false;
        }
        bool corrected = knownWrongCount > 0;
        for (std::size_t lane = 0; lane < p; ++lane) {
            if (2 * (suspectErrors[lane] + knownWrongCount) + erasures + (unchecked ? 0 : 1) > r) return false;
            corrected = corrected || suspectErrors[lane] > 0;
        }
        tainted = tainted || corrected;
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? line * length + n : n * length + line;
            const std::uint32_t address = addressOf[i];
            if (knownWrong[n] > 0) {
                // Known, and wrong: corrected, as a line decoded whole corrects it.
                std::memcpy(cell[i], laneDecoded.data() + n * p, p);
                uncheckedCells.push_back(address);
                OligoState& state = oligos[address];
                if (state.state == kOligoRead) {
                    --tally.oligosRead;
                    ++tally.oligosRebuilt;
                    state.state = kOligoRebuilt;
                }
                continue;
            }
            if (known[i]) continue;
            const bool same = std::memcmp(cell[i], laneDecoded.data() + n * p, p) == 0;
            std::memcpy(cell[i], laneDecoded.data() + n * p, p);
            known[i] = true;
            --unknown;
            uncheckedCells.push_back(address);
            // A tentative oligo the line gives back unchanged was read after all.
            if (have[address] && same) continue;
            if (have[address]) --tally.oligosRead;
            have[address] = 1;
            oligos[address].state = kOligoRebuilt;
            ++tally.oligosRebuilt;
        }
        return true;
    };
    auto tryLine = [&](bool isRow, std::uint32_t line, bool unchecked) {
        const std::uint32_t count = isRow ? length : rows;
        const std::uint32_t k = isRow ? stripe.rowData : stripe.rows;
        const std::uint32_t r = count - k;
        fragments.clear();
        present.clear();
        std::uint32_t lost = 0;
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? line * length + n : n * length + line;
            fragments.push_back(cell[i]);
            present.push_back(known[i]);
            lost += !known[i];
        }
        if (lost == 0) return false;
        // Suspect cells as values first where erasures leave nothing to spare.
        if (lost >= r) {
            if (trySuspects(isRow, line, lost > r && unchecked)) return true;
            if (lost > r || !unchecked) return false;
        }
        if (lost < r) {
            checked.resize(static_cast<std::size_t>(count) * p);
            checkedPointers.clear();
            erased.clear();
            for (std::uint32_t n = 0; n < count; ++n) {
                std::memcpy(checked.data() + n * p, fragments[n], p);
                checkedPointers.push_back(checked.data() + n * p);
                erased.push_back(!present[n]);
            }
            ReedSolomonDecoder& decoder = isRow ? rowDecoder : *columnDecoder;
            const ReedSolomonDecoder::Outcome outcome = decoder.Decode(checkedPointers.data(), payloadBytes, erased);
            // Beyond the bound (the lanes' corrections together), a decoder
            // may land on another codeword: nothing is taken from it.
            if (!outcome.decoded || 2 * outcome.wrong.size() + lost > r) return false;
            for (const int n : outcome.wrong) {
                if (addressOf[isRow ? line * length + static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n) * length + line] == kVirtual) return false;
            }
            for (const int n : outcome.wrong) {
                const std::uint32_t i = isRow ? line * length + static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n) * length + line;
                std::memcpy(cell[i], checkedPointers[static_cast<std::size_t>(n)], p);
                uncheckedCells.push_back(addressOf[i]);  // the decoder's word, within its bound: the digest bears it out
                tainted = true;
                OligoState& state = oligos[addressOf[i]];
                if (state.state == kOligoRead) {
                    --tally.oligosRead;
                    ++tally.oligosRebuilt;
                    state.state = kOligoRebuilt;
                }
            }
        }
        // The tentative oligos of the line, as their reads gave them.
        readBytes.clear();
        for (std::uint32_t n = 0; n < count; ++n) {
            if (!present[n] && have[addressOf[isRow ? line * length + n : n * length + line]]) {
                readBytes.insert(readBytes.end(), fragments[n], fragments[n] + p);
            }
        }
        RestoreCodeword(code, static_cast<int>(k), static_cast<int>(r), payloadBytes, fragments, present);
        std::size_t nextRead = 0;
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? line * length + n : n * length + line;
            if (known[i]) continue;
            known[i] = true;
            // After a line with nothing to spare, every cell rebuilt rests
            // on it: checked lines compare with what it spread, and a
            // spread error can look like a codeword to them.
            tainted = tainted || lost == r;
            if (tainted) uncheckedCells.push_back(addressOf[i]);
            if (have[addressOf[i]]) {
                // A tentative one: read after all when the codeword gives
                // the very bytes its reads did.
                const bool same = std::memcmp(readBytes.data() + p * nextRead++, cell[i], p) == 0;
                if (same) {
                    --unknown;
                    continue;
                }
                --tally.oligosRead;
            }
            have[addressOf[i]] = 1;
            oligos[addressOf[i]].state = kOligoRebuilt;
            ++tally.oligosRebuilt;
            --unknown;
        }
        return true;
    };
    // Lines that can check what they rebuild first; one with nothing to
    // spare only when none of those is left, and then the checked ones again.
    auto iterate = [&] {
        // Unchecked, a column (one cell from many) before a row (many).
        auto pass = [&](bool unchecked) {
            bool progress = false;
            if (!unchecked) {
                for (std::uint32_t row = 0; row < rows; ++row) progress = tryLine(true, row, false) || progress;
            }
            for (std::uint32_t position = 0; position < length && stripe.columnParity > 0 && !(unchecked && progress); ++position) {
                progress = tryLine(false, position, unchecked) || progress;
            }
            for (std::uint32_t row = 0; row < rows && unchecked && !progress; ++row) progress = tryLine(true, row, true);
            return progress;
        };
        while (unknown > 0 && (pass(false) || pass(true))) {
        }
    };
    iterate();
    // What the codewords could not rebuild alone: lines that, with their
    // tentative oligos counted in, have a position to spare, so that the
    // line proves itself (every redundancy oligo agrees with the data)
    // before anything of it is taken.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(rows, length)) * p);
    std::vector<std::uint8_t> parity(line.size());
    std::vector<std::uint8_t*> copies, outputs;
    auto tryWithTentatives = [&](bool isRow, std::uint32_t which, bool withoutProof) {
        const std::uint32_t count = isRow ? length : rows;
        const std::uint32_t k = isRow ? stripe.rowData : stripe.rows;
        const std::uint32_t r = count - k;
        copies.clear();
        present.clear();
        std::uint32_t lost = 0, guessed = 0;
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? which * length + n : n * length + which;
            const bool guess = !known[i] && addressOf[i] != kVirtual && tentative[addressOf[i]] != kSettled;
            std::memcpy(line.data() + n * p, cell[i], p);
            copies.push_back(line.data() + n * p);
            present.push_back(known[i] || guess);
            lost += !known[i] && !guess;
            guessed += guess;
        }
        if (guessed == 0 || (withoutProof ? lost != r : lost >= r)) return false;
        RestoreCodeword(code, static_cast<int>(k), static_cast<int>(r), payloadBytes, copies, present);
        outputs.clear();
        for (std::uint32_t q = 0; q < r; ++q) outputs.push_back(parity.data() + q * p);
        code.Encode(static_cast<int>(k), static_cast<int>(r), payloadBytes, copies.data(), outputs.data());
        for (std::uint32_t q = 0; q < r; ++q) {
            if (std::memcmp(outputs[q], copies[k + q], p) != 0) return false;
        }
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? which * length + n : n * length + which;
            if (known[i]) continue;
            std::memcpy(cell[i], copies[n], p);
            known[i] = true;
            if (!present[n]) {
                if (have[addressOf[i]]) --tally.oligosRead;
                oligos[addressOf[i]].state = kOligoRebuilt;
                ++tally.oligosRebuilt;
            }
            have[addressOf[i]] = 1;
            --unknown;
        }
        return true;
    };
    auto withTentatives = [&](bool withoutProof) {
        bool any = false;
        for (bool progress = unknown > 0; progress && unknown > 0;) {
            progress = false;
            for (std::uint32_t row = 0; row < rows; ++row) progress = tryWithTentatives(true, row, withoutProof) || progress;
            for (std::uint32_t position = 0; position < length && stripe.columnParity > 0; ++position) {
                progress = tryWithTentatives(false, position, withoutProof) || progress;
            }
            if (progress) iterate();
            any = any || progress;
        }
        return any;
    };
    withTentatives(false);
    // Last: lines whose tentative oligos fill them exactly, with nothing to
    // spare to prove them. Taken only because the file's digest checks
    // what they give; the oligos unknown until here are kept in
    // `unproved`, which turn missing again if it does not.
    std::vector<std::uint32_t> unknownBefore;
    for (std::uint32_t i = 0; i < rows * length; ++i) {
        if (!known[i]) unknownBefore.push_back(addressOf[i]);
    }
    bool guessed = false;
    for (bool progress = unknown > 0; progress && unknown > 0;) {
        progress = withTentatives(true);
        if (progress) withTentatives(false);
        guessed = guessed || progress;
    }
    if (guessed) unproved.insert(unproved.end(), unknownBefore.begin(), unknownBefore.end());
    // What lines with nothing to spare rebuilt stands only with the digest
    // too: a wrong cell among what they were rebuilt from is spread over
    // all of them, and a refusal then names them rather than blaming the
    // digest.
    unproved.insert(unproved.end(), uncheckedCells.begin(), uncheckedCells.end());
    for (std::uint32_t i = 0; i < rows * length; ++i) {
        if (known[i]) continue;
        missing.push_back(addressOf[i]);
        if (have[addressOf[i]]) --tally.oligosRead;  // tentative, and never proved
        have[addressOf[i]] = 0;
        oligos[addressOf[i]].state = kOligoMissing;
    }
}

void RebuildStripe(const Stripe& stripe, int payloadBytes, ErasureCode& code, std::vector<std::uint8_t>& oligoBytes,
                   std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& tentative, RecoverReport& report,
                   std::vector<std::uint32_t>& missing, std::vector<std::uint32_t>& unproved,
                   const std::vector<std::uint8_t>& misread) {
    StripeRebuild tally;
    RebuildStripe(stripe, payloadBytes, code, oligoBytes, have, tentative, report.oligos, tally, misread);
    tally.AddTo(report, missing, unproved);
}

void StripeRebuild::AddTo(RecoverReport& report, std::vector<std::uint32_t>& allMissing, std::vector<std::uint32_t>& allUnproved) const {
    report.oligosRead = static_cast<std::uint64_t>(static_cast<std::int64_t>(report.oligosRead) + oligosRead);
    report.oligosRebuilt = static_cast<std::uint64_t>(static_cast<std::int64_t>(report.oligosRebuilt) + oligosRebuilt);
    allMissing.insert(allMissing.end(), missing.begin(), missing.end());
    allUnproved.insert(allUnproved.end(), unproved.begin(), unproved.end());
}

}  // namespace quenlix::pool::recover
