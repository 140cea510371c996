#include "pool/CodewordCheck.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/Workers.h"

namespace quenlix::pool {

ReedSolomonDecoder& CodewordCheck::DecoderFor(int k, int r) {
    auto found = decoders_.find({k, r});
    if (found == decoders_.end()) found = decoders_.emplace(std::make_pair(k, r), ReedSolomonDecoder(k, r)).first;
    return found->second;
}

ReedSolomonDecoder::Outcome CodewordCheck::DecodeCopy(const CodewordView& word) {
    const int n = word.k + word.r;
    const auto length = static_cast<std::size_t>(word.length);
    copies_.assign(static_cast<std::size_t>(n) * length, 0);
    fragmentPointers_.resize(static_cast<std::size_t>(n));
    erased_.assign(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        std::uint8_t* copy = copies_.data() + static_cast<std::size_t>(i) * length;
        const bool known = word.known[static_cast<std::size_t>(i)];
        if (known) std::memcpy(copy, word.fragments[static_cast<std::size_t>(i)], length);
        erased_[static_cast<std::size_t>(i)] = !known;
        fragmentPointers_[static_cast<std::size_t>(i)] = copy;
    }
    return DecoderFor(word.k, word.r).Decode(fragmentPointers_.data(), word.length, erased_);
}

bool CodewordCheck::Agree(const CodewordView& word) {
    const int n = word.k + word.r;
    int known = 0;
    for (int i = 0; i < n; ++i) known += word.known[static_cast<std::size_t>(i)];
    if (known <= word.k) return true;
    // The known fragments lie on one codeword exactly when decoding with
    // the others erased finds no error.
    const ReedSolomonDecoder::Outcome outcome = DecodeCopy(word);
    return outcome.decoded && outcome.wrong.empty();
}

int CodewordCheck::LocateWrong(const CodewordView& word) {
    const int n = word.k + word.r;
    int known = 0;
    for (int i = 0; i < n; ++i) known += word.known[static_cast<std::size_t>(i)];
    // One wrong and one more beyond k to prove the rest: within the
    // decoder's bound (2 + erasures <= r).
    if (known < word.k + 2) return -1;
    const ReedSolomonDecoder::Outcome outcome = DecodeCopy(word);
    return outcome.decoded && outcome.wrong.size() == 1 ? outcome.wrong.front() : -1;
}

namespace {

// Read cells tried for the wrong ones of a stripe, one at a time, and
// those whose pairs are tried where no single one is borne out; beyond
// these the stripe is left to the digest.
constexpr std::size_t kMostDoubted = 1024;
constexpr std::size_t kMostPairedDoubted = 32;

// A stripe's cells copied out, with what is known of each: the oligos
// taken as known, virtual positions (zero bytes), and what verified rows
// rebuild here (never handed back: only the wrong oligos found leave).
struct Grid {
    std::uint32_t rows = 0, length = 0;
    std::size_t bytes = 0;
    std::vector<std::uint8_t> cells;
    std::vector<bool> known;
    std::vector<std::uint32_t> address;
    std::uint8_t* Cell(std::uint32_t row, std::uint32_t position) { return cells.data() + (row * length + position) * bytes; }
    std::size_t At(std::uint32_t row, std::uint32_t position) const { return row * length + position; }
};

}  // namespace

void CodewordCheck::Fill(CodewordView& word, std::vector<std::uint8_t*>& fragments) {
    code_.Recover(word.k, word.r, word.length, fragments.data(), word.known);
    parity_.assign(static_cast<std::size_t>(word.r) * static_cast<std::size_t>(word.length), 0);
    parityPointers_.resize(static_cast<std::size_t>(word.r));
    for (int q = 0; q < word.r; ++q) parityPointers_[static_cast<std::size_t>(q)] = parity_.data() + q * word.length;
    code_.Encode(word.k, word.r, word.length, fragments.data(), parityPointers_.data());
    for (int q = 0; q < word.r; ++q) {
        if (!word.known[static_cast<std::size_t>(word.k + q)]) {
            std::memcpy(fragments[static_cast<std::size_t>(word.k + q)], parityPointers_[static_cast<std::size_t>(q)], static_cast<std::size_t>(word.length));
        }
    }
}

// One settling of a stripe's grid at a time: what the lines rebuild from
// the cells as read, some of them erased, and which lines then disagree.
// Trials are independent of each other, so that each thread keeps one of
// these (its own grid, scratch and tables) and settles the trials it takes.
struct CodewordCheck::Settling {
    Settling(const Stripe& stripe, int payloadBytes, const Grid& read)
        : stripe(stripe), payloadBytes(payloadBytes), grid(read), readCells(&read.cells), code(kTrialTableBytes), check(code) {
        columns = stripe.columnParity > 0 ? grid.length : 0;
        lines = grid.rows + columns;
        filledBy.assign(grid.known.size(), UINT32_MAX);
    }

    // Few lines need the erasure code's tables here (FillLine), and a
    // stripe's trials run on every thread: a small cache each.
    static constexpr std::size_t kTrialTableBytes = std::size_t{256} << 10;
    const Stripe& stripe;
    const int payloadBytes;
    Grid grid;
    const std::vector<std::uint8_t>* readCells;  // the cells as read, never changed
    ErasureCode code;
    CodewordCheck check;
    std::uint32_t columns = 0, lines = 0;
    std::vector<bool> checked, disagrees, filled;
    CodewordView word;
    std::vector<std::uint8_t*> fragments;
    // `traced`: the cells erased for a trial, and those rebuilt from them:
    // a line passes it on to what it fills from a traced cell when it knew
    // exactly k (every cell it knew went into what it filled) or agreed
    // with a position to spare; a line that disagrees passes nothing on.
    // `confirmed`: a line that agreed with a position to spare held a
    // traced cell, so that what the erasure rebuilt is borne out.
    std::vector<std::uint32_t> filledBy;
    std::vector<bool> traced;
    bool confirmed = false;

    // A line of the grid as a codeword: a row, or a column (C data and m
    // redundancy down it).
    void View(bool isRow, std::uint32_t line) {
        const std::uint32_t count = isRow ? grid.length : grid.rows;
        word.k = static_cast<int>(isRow ? stripe.rowData : stripe.rows);
        word.r = static_cast<int>(count) - word.k;
        word.length = payloadBytes;
        word.fragments.resize(count);
        word.known.resize(count);
        fragments.resize(count);
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t row = isRow ? line : n, position = isRow ? n : line;
            fragments[n] = grid.Cell(row, position);
            word.fragments[n] = fragments[n];
            word.known[n] = grid.known[grid.At(row, position)];
        }
    }
    // Lines are numbered rows first, then columns.
    void LineView(std::uint32_t line) {
        if (line < grid.rows) {
            View(true, line);
        } else {
            View(false, line - grid.rows);
        }
    }
    int Known() const {
        int n = 0;
        for (const bool k : word.known) n += k;
        return n;
    }
    std::size_t CellOf(std::uint32_t line, std::uint32_t n) const {
        return line < grid.rows ? grid.At(line, n) : grid.At(n, line - grid.rows);
    }
    void MarkKnown(std::uint32_t line) {
        bool fromTraced = false;
        const bool passesOn = Known() == word.k || (checked[line] && !disagrees[line]);
        for (std::uint32_t n = 0; n < word.known.size() && passesOn; ++n) fromTraced = fromTraced || (word.known[n] && traced[CellOf(line, n)]);
        for (std::uint32_t n = 0; n < word.known.size(); ++n) {
            const std::size_t i = CellOf(line, n);
            if (!grid.known[i]) {
                filledBy[i] = line;
                traced[i] = traced[i] || fromTraced;
            }
            grid.known[i] = true;
        }
    }
    // A line's agreement tells only while it knows more than k; a line
    // rebuilt from exactly k agrees by construction.
    void Examine(std::uint32_t line) {
        if (checked[line] || filled[line] || Known() <= word.k) return;
        checked[line] = true;
        disagrees[line] = !check.Agree(word);
        if (disagrees[line]) return;
        for (std::uint32_t n = 0; n < word.known.size() && !confirmed; ++n) confirmed = word.known[n] && traced[CellOf(line, n)];
    }
    // Fills in the unknown cells of the line in view, just examined. Its
    // codeword is one and the same however it is found where the line
    // agreed (its check decoded it already: copied from there) or knows
    // exactly k (decoded with erasures only: no matrix to invert, as the
    // erasure code's tables need for each pattern of erasures). Only a line
    // that disagrees is filled from the erasure code's choice of k.
    void FillLine(std::uint32_t line) {
        const auto length = static_cast<std::size_t>(word.length);
        if (checked[line] && !disagrees[line]) {
            for (std::size_t n = 0; n < word.known.size(); ++n) {
                if (!word.known[n]) std::memcpy(fragments[n], check.copies_.data() + n * length, length);
            }
            return;
        }
        if (Known() == word.k) {
            erased.assign(word.known.size(), false);
            for (std::size_t n = 0; n < word.known.size(); ++n) erased[n] = !word.known[n];
            const ReedSolomonDecoder::Outcome outcome = check.DecoderFor(word.k, word.r).Decode(fragments.data(), word.length, erased);
            if (outcome.decoded && outcome.wrong.empty()) return;
        }
        check.Fill(word, fragments);
    }
    std::vector<bool> erased;
    // Rebuilds what the lines rebuild from `startKnown` with the cells of
    // `erased` left out too; returns the lines found disagreeing.
    std::vector<std::uint32_t> Settle(const std::vector<bool>& startKnown, const std::vector<std::size_t>& erased) {
        confirmed = false;
        grid.known = startKnown;
        traced.assign(grid.known.size(), false);
        for (const std::size_t i : erased) {
            grid.known[i] = false;
            traced[i] = true;
        }
        grid.cells = *readCells;
        checked.assign(lines, false);
        disagrees.assign(lines, false);
        filled.assign(lines, false);
        filledBy.assign(grid.known.size(), UINT32_MAX);
        for (bool progress = true; progress;) {
            progress = false;
            for (std::uint32_t line = 0; line < lines; ++line) {
                LineView(line);
                const int lost = static_cast<int>(word.known.size()) - Known();
                if (lost == 0 || lost > word.r) continue;
                Examine(line);
                filled[line] = true;
                FillLine(line);
                MarkKnown(line);
                progress = true;
            }
        }
        std::vector<std::uint32_t> found;
        for (std::uint32_t line = 0; line < lines; ++line) {
            LineView(line);
            if (Known() == static_cast<int>(word.known.size())) Examine(line);
            if (disagrees[line]) found.push_back(line);
        }
        return found;
    }
    // Every erased cell rebuilt to other bytes than were read.
    bool RebuiltOther(const std::vector<std::size_t>& erased) const {
        for (const std::size_t i : erased) {
            if (std::memcmp(grid.cells.data() + i * grid.bytes, readCells->data() + i * grid.bytes, grid.bytes) == 0) return false;
        }
        return true;
    }
};

std::vector<std::uint32_t> CodewordCheck::DropByTrials(const Stripe& stripe, int payloadBytes, const std::vector<std::uint8_t>& oligoBytes,
                                                       std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& skip) {
    std::vector<std::uint32_t> dropped;
    if (stripe.rowParity == 0) return dropped;
    Grid grid;
    grid.rows = stripe.allRows();
    grid.length = stripe.rowLength();
    grid.bytes = static_cast<std::size_t>(payloadBytes);
    grid.cells.assign(grid.rows * grid.length * grid.bytes, 0);
    grid.known.assign(grid.rows * grid.length, false);
    grid.address.assign(grid.rows * grid.length, kVirtual);
    for (std::uint32_t row = 0; row < grid.rows; ++row) {
        for (std::uint32_t position = 0; position < grid.length; ++position) {
            const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
            const std::size_t i = grid.At(row, position);
            grid.address[i] = address;
            if (address == kVirtual) {
                grid.known[i] = true;
            } else if (have[address] != 0 && skip[address] == 0) {
                grid.known[i] = true;
                std::memcpy(grid.Cell(row, position), oligoBytes.data() + static_cast<std::size_t>(address) * grid.bytes, grid.bytes);
            }
        }
    }
    auto drop = [&](std::size_t i) {
        grid.known[i] = false;
        have[grid.address[i]] = 0;
        dropped.push_back(grid.address[i]);
    };
    // Within rows first: a row that knows two more than k locates one
    // wrong cell by itself. A row whose known cells agree with one to
    // spare is proved.
    std::vector<bool> proved(grid.rows, false);
    {
        Settling rows(stripe, payloadBytes, grid);
        for (std::uint32_t row = 0; row < grid.rows; ++row) {
            rows.grid.known = grid.known;
            rows.View(true, row);
            for (int wrong; (wrong = LocateWrong(rows.word)) >= 0;) {
                const std::size_t i = grid.At(row, static_cast<std::uint32_t>(wrong));
                if (grid.address[i] == kVirtual) break;  // zero bytes are never wrong: nothing to tell
                drop(i);
                rows.word.known[static_cast<std::size_t>(wrong)] = false;
            }
            proved[row] = rows.Known() > rows.word.k && Agree(rows.word);
        }
    }
    // Then across the stripe: everything rebuilt that rows and columns
    // rebuild, as recovery will; a wrong cell of a row with nothing to
    // spare spoils what is rebuilt from it, and the complete lines through
    // it disagree. The read cell whose erasure leaves every complete line
    // agreeing, the lines that disagreed among them, is the wrong one.
    const std::vector<bool> startKnown = grid.known;
    // One settling a thread (the first this one's), made as they are needed.
    std::vector<std::unique_ptr<Settling>> settlings;
    settlings.push_back(std::make_unique<Settling>(stripe, payloadBytes, grid));
    Settling& first = *settlings.front();
    const std::vector<std::uint32_t> disagreeing = first.Settle(startKnown, {});
    if (disagreeing.empty()) return dropped;
    const std::uint32_t lines = first.lines;
    // The read cells in doubt, after a settling that left `disagreeing`:
    // read cells of rows not proved, on the lines that disagree and the lines
    // that rebuilt cells of theirs (a wrong cell of a line with nothing to
    // spare shows only in the lines that cross what it rebuilt), those on
    // the heaviest such lines first. A line's weight: the disagreeing lines
    // it is, or rebuilt a cell of. Read cells on a line that agreed with a
    // position to spare are right: none of them is in doubt.
    auto doubtedAfter = [&](Settling& settled, const std::vector<std::uint32_t>& disagreeingLines, const std::vector<bool>& readNow,
                            const std::vector<bool>& provedRows) {
        CodewordView& word = settled.word;
        std::vector<bool> verified(grid.known.size(), false);
        for (std::uint32_t line = 0; line < lines; ++line) {
            if (!settled.checked[line] || settled.disagrees[line]) continue;
            settled.LineView(line);
            for (std::uint32_t n = 0; n < word.known.size(); ++n) verified[settled.CellOf(line, n)] = true;
        }
        std::vector<std::uint32_t> blamedLines = disagreeingLines;
        std::vector<std::uint32_t> weight(lines, 0);
        for (const std::uint32_t line : disagreeingLines) weight[line] = 1;
        for (const std::uint32_t line : disagreeingLines) {
            settled.LineView(line);
            for (std::uint32_t n = 0; n < word.known.size(); ++n) {
                const std::uint32_t source = settled.filledBy[settled.CellOf(line, n)];
                if (source == UINT32_MAX) continue;
                if (weight[source]++ == 0) blamedLines.push_back(source);
            }
        }
        std::vector<std::uint32_t> crossings(grid.known.size(), 0), heaviest(grid.known.size(), 0);
        std::vector<std::size_t> doubted;
        for (const std::uint32_t line : blamedLines) {
            settled.LineView(line);
            for (std::uint32_t n = 0; n < word.known.size(); ++n) {
                const std::uint32_t row = line < grid.rows ? line : n;
                const std::size_t i = settled.CellOf(line, n);
                if (!readNow[i] || grid.address[i] == kVirtual || provedRows[row] || verified[i]) continue;
                if (crossings[i] == 0) doubted.push_back(i);
                crossings[i] += weight[line];
                heaviest[i] = std::max(heaviest[i], weight[line]);
            }
        }
        std::stable_sort(doubted.begin(), doubted.end(), [&](std::size_t x, std::size_t y) {
            return heaviest[x] != heaviest[y] ? heaviest[x] > heaviest[y] : crossings[x] > crossings[y];
        });
        if (doubted.size() > kMostDoubted) doubted.resize(kMostDoubted);
        return doubted;
    };
    // The erasure of one read cell, else of two, that leaves no line
    // disagreeing, rebuilds each erased cell to other bytes than were read,
    // and is borne out by a line with a position to spare through what it
    // rebuilt. Two wrong cells can each spoil the lines that would bear the
    // other out: the pairs tried are those among the cells whose erasure
    // alone left fewer lines disagreeing (borne out), then among the cells
    // most in doubt.
    const std::vector<std::size_t> doubted = doubtedAfter(first, disagreeing, startKnown, proved);
    struct Trial {
        bool borneOut = false;
        std::size_t left = 0;  // lines still disagreeing
    };
    // The trials of `erasures` in order, on the threads a few at a time,
    // until `enough` says the results so far settle the question; the
    // results of every trial made (the same as made one by one).
    auto tryInTurn = [&](const std::vector<std::vector<std::size_t>>& erasures, const auto& enough) {
        std::vector<Trial> trials;
        const std::size_t round = std::size_t{std::max(threads_, 1u)} * 4;
        for (std::size_t begin = 0; begin < erasures.size() && !enough(trials); begin += round) {
            const std::size_t end = std::min(erasures.size(), begin + round);
            trials.resize(end);
            const auto threads = static_cast<unsigned>(std::min<std::size_t>(std::max(threads_, 1u), end - begin));
            while (settlings.size() < threads) settlings.push_back(std::make_unique<Settling>(stripe, payloadBytes, grid));
            std::atomic<std::size_t> next{begin};
            engine::ForEachPart(threads, threads, [&](std::size_t t) {
                Settling& settling = *settlings[t];
                for (std::size_t e = next++; e < end; e = next++) {
                    const std::size_t left = settling.Settle(startKnown, erasures[e]).size();
                    trials[e] = {settling.confirmed && settling.RebuiltOther(erasures[e]), left};
                }
            });
        }
        return trials;
    };
    // A trial that leaves no line disagreeing, its erasures borne out, ends the search.
    const auto anyFound = [](const std::vector<Trial>& trials) {
        return std::any_of(trials.begin(), trials.end(), [](const Trial& trial) { return trial.borneOut && trial.left == 0; });
    };
    std::vector<std::size_t> found, fewer;
    {
        std::vector<std::vector<std::size_t>> singles;
        for (const std::size_t i : doubted) singles.push_back({i});
        const std::vector<Trial> trials = tryInTurn(singles, anyFound);
        for (std::size_t t = 0; t < trials.size() && found.empty(); ++t) {
            if (trials[t].borneOut && trials[t].left == 0) {
                found = singles[t];
            } else if (trials[t].borneOut && trials[t].left < disagreeing.size() && fewer.size() < kMostPairedDoubted) {
                fewer.push_back(doubted[t]);
            }
        }
    }
    for (const std::vector<std::size_t>* among : {static_cast<const std::vector<std::size_t>*>(&fewer), &doubted}) {
        if (!found.empty()) break;
        const std::size_t count = std::min(among->size(), kMostPairedDoubted);
        std::vector<std::vector<std::size_t>> pairs;
        for (std::size_t x = 0; x < count; ++x) {
            for (std::size_t y = x + 1; y < count; ++y) pairs.push_back({(*among)[x], (*among)[y]});
        }
        const std::vector<Trial> trials = tryInTurn(pairs, anyFound);
        for (std::size_t t = 0; t < trials.size() && found.empty(); ++t) {
            if (trials[t].borneOut && trials[t].left == 0) found = pairs[t];
        }
    }
    for (const std::size_t i : found) drop(i);
    return dropped;
}

namespace {

// What is known of a cell of a stripe while its lines are decoded.
enum class Cell : std::uint8_t {
    Unknown,   // lost, or held but not to be counted on: an erasure
    Read,      // taken from the reads, not yet borne out
    Virtual,   // a position past the data: zero bytes, certain
    Verified,  // on a line that decoded with a position to spare
    Derived,   // filled in by a line with nothing to spare: a guess
};

}  // namespace

std::vector<std::uint32_t> CodewordCheck::DropContradicted(const Stripe& stripe, int payloadBytes, const std::vector<std::uint8_t>& oligoBytes,
                                                           std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& skip) {
    std::vector<std::uint32_t> dropped;
    if (stripe.rowParity == 0) return dropped;
    const std::uint32_t rows = stripe.allRows(), length = stripe.rowLength();
    const auto bytes = static_cast<std::size_t>(payloadBytes);
    std::vector<std::uint8_t> cells(std::size_t{rows} * length * bytes, 0);
    std::vector<Cell> state(std::size_t{rows} * length, Cell::Unknown);
    std::vector<std::uint32_t> address(state.size());
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t position = 0; position < length; ++position) {
            const std::size_t i = std::size_t{row} * length + position;
            address[i] = PoolGeometry::AddressAt(stripe, row, position);
            if (address[i] == kVirtual) {
                state[i] = Cell::Virtual;
            } else if (have[address[i]] != 0 && skip[address[i]] == 0) {
                state[i] = Cell::Read;
                std::memcpy(cells.data() + i * bytes, oligoBytes.data() + std::size_t{address[i]} * bytes, bytes);
            }
        }
    }
    // Lines: the rows (the column row among them), then the columns (C
    // data and m redundancy down each).
    const std::uint32_t columns = stripe.columnParity > 0 ? length : 0;
    const std::uint32_t lines = rows + columns;
    std::vector<bool> settled(lines, false), contradicts(lines, false);
    std::vector<std::size_t> members;
    std::vector<std::uint8_t*> pointers;
    std::vector<bool> erased;
    auto gather = [&](std::uint32_t line) {
        members.clear();
        if (line < rows) {
            for (std::uint32_t n = 0; n < length; ++n) members.push_back(std::size_t{line} * length + n);
        } else {
            for (std::uint32_t n = 0; n < rows; ++n) members.push_back(std::size_t{n} * length + (line - rows));
        }
        pointers.clear();
        erased.clear();
        int unknown = 0;
        for (const std::size_t i : members) {
            pointers.push_back(cells.data() + i * bytes);
            erased.push_back(state[i] == Cell::Unknown);
            unknown += state[i] == Cell::Unknown;
        }
        return unknown;
    };
    // Decodes a line with errors and erasures. A line with a position to
    // spare corrects what its read cells got wrong and vouches for the
    // rest; one with nothing to spare only fills in (`guess`). A line that
    // names a cell already vouched for, or a virtual one, as wrong, or that
    // cannot decode, contradicts what is known.
    std::vector<std::uint8_t> saved;
    auto decode = [&](std::uint32_t line, bool guess) {
        const int r = static_cast<int>(line < rows ? stripe.rowParity : stripe.columnParity);
        const int k = static_cast<int>(line < rows ? stripe.rowData : stripe.rows);
        const int unknown = gather(line);
        if (guess ? unknown != r : unknown >= r) return false;
        saved.clear();
        for (const std::size_t i : members) saved.insert(saved.end(), cells.data() + i * bytes, cells.data() + (i + 1) * bytes);
        const ReedSolomonDecoder::Outcome outcome = DecoderFor(k, r).Decode(pointers.data(), payloadBytes, erased);
        bool sound = outcome.decoded;
        for (const int n : outcome.wrong) sound = sound && state[members[static_cast<std::size_t>(n)]] == Cell::Read;
        if (!sound) {
            // Back as it was: the decoder changes nothing when it fails,
            // but a naming of certain cells is undone here.
            for (std::size_t n = 0; n < members.size(); ++n) std::memcpy(cells.data() + members[n] * bytes, saved.data() + n * bytes, bytes);
            contradicts[line] = true;
            return false;
        }
        for (const int n : outcome.wrong) {
            const std::size_t i = members[static_cast<std::size_t>(n)];
            have[address[i]] = 0;
            dropped.push_back(address[i]);
        }
        for (const std::size_t i : members) {
            if (state[i] == Cell::Virtual) continue;
            if (!guess) {
                state[i] = Cell::Verified;
            } else if (state[i] == Cell::Unknown) {
                state[i] = Cell::Derived;
            }
        }
        contradicts[line] = false;
        settled[line] = true;
        return true;
    };
    auto sweep = [&](bool guess) {
        bool any = false;
        for (bool progress = true; progress;) {
            progress = false;
            for (std::uint32_t line = 0; line < lines; ++line) {
                if (!settled[line]) progress = decode(line, guess) || progress;
            }
            any = any || progress;
            if (guess && progress) break;  // guesses one round at a time, checked in between
        }
        return any;
    };
    // Lines with a position to spare first, over and over as what they
    // vouch for lets others decode; then lines with nothing to spare fill
    // in, and what they fill is checked by the lines it completes.
    sweep(false);
    while (sweep(true)) sweep(false);
    // A contradiction left over: a wrong cell where no line locates it
    // (a row with nothing to spare, whose fill spoils the columns). The
    // trial erasures across the stripe look for it.
    const bool contradicted = std::find(contradicts.begin(), contradicts.end(), true) != contradicts.end();
    if (contradicted) {
        std::vector<std::uint32_t> more = DropByTrials(stripe, payloadBytes, oligoBytes, have, skip);
        dropped.insert(dropped.end(), more.begin(), more.end());
    }
    return dropped;
}

}  // namespace quenlix::pool
