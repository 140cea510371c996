#include "pool/Recovery.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "pool/Digest.h"
#include "pool/ErasureCode.h"
#include "pool/PoolWriter.h"

namespace quenlix::pool {

namespace {

// Payloads in the order std::less gives vectors of one length (by their
// bytes), written out: g++ 12 at -O3 warns falsely (stringop-overread)
// about std::less on vectors of bytes.
struct PayloadOrder {
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        if (a.size() != b.size() || a.empty()) {
            return a.size() < b.size();
        }
        return std::memcmp(a.data(), b.data(), a.size()) < 0;
    }
};


constexpr int kPrimerMismatches = 3;
constexpr std::uint32_t kHeaderRange = 4096;  // header addresses lie this close to the top
constexpr std::uint32_t kNoAddress = UINT32_MAX;
constexpr std::uint32_t kNoReading = UINT32_MAX;
constexpr std::uint32_t kBackwardsFlag = 0x80000000u;  // a read index taken the other way round
constexpr char kEitherWay = 2;

bool NearlyEqual(const std::uint8_t* a, const Letters& b) {
    int mismatches = 0;
    for (std::size_t i = 0; i < b.size(); ++i) mismatches += a[i] != b[i];
    return mismatches <= kPrimerMismatches;
}

// One read, unpacked in the orientation asked for.
void ReadLetters(const std::uint8_t* packed, int length, bool reversed, std::uint8_t* letters) {
    UnpackLetters(packed, length, letters);
    if (reversed) ReverseComplement(letters, static_cast<std::size_t>(length));
}

struct Decoder {
    const Scrambler& scrambler;
    int length;
    std::vector<std::uint8_t> letters, body, payload;
    explicit Decoder(const Scrambler& s)
        : scrambler(s), length(s.Layout().length), letters(static_cast<std::size_t>(length)),
          body(static_cast<std::size_t>(s.Layout().bodyBytes())), payload(static_cast<std::size_t>(s.Layout().payloadBytes)) {}
    DecodedOligo Decode(const std::uint8_t* packed, bool reversed) {
        if (!reversed) return DecodeOligo(scrambler, packed, payload.data());
        ReadLetters(packed, length, true, letters.data());
        PackLetters(letters.data(), length, body.data());
        return DecodeOligo(scrambler, body.data(), payload.data());
    }
};

constexpr std::uint8_t kNoVote = 4;

// Votes of the reads of one address, letter by letter (kNoVote abstains);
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
        strict = strict && 2u * v[best] > reads.size() - v[kNoVote];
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
    out.assign(static_cast<std::size_t>(length), kNoVote);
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
// oligo was lost they would stand in for it. Such letters are taken for
// neither address; the codewords rebuild both.
bool ValidBackwards(const std::uint8_t* letters, int length, const Scrambler& scrambler) {
    Letters backwards(letters, letters + length);
    ReverseComplement(backwards.data(), backwards.size());
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(scrambler.Layout().payloadBytes));
    PackLetters(backwards.data(), length, packed.data());
    const DecodedOligo d = DecodeOligo(scrambler, packed.data(), payload.data());
    return d.checkHolds && d.address < (std::uint64_t{1} << scrambler.Layout().addressBits);
}

constexpr int kMostDifferences = 3;

// When the vote ties: a read whose check holds, and from which every other
// read of the address differs in a few letters only (a read with errors
// all over whose check holds by chance has others far from it). Only reads
// of the right length are compared: the others were aligned to these.
bool TrustedRead(const std::vector<Letters>& votes, std::size_t exact, int length, std::uint64_t address,
                 Decoder& decoder, std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> packed(decoder.body.size());
    for (std::size_t q = 0; q < exact; ++q) {
        PackLetters(votes[q].data(), length, packed.data());
        const DecodedOligo d = DecodeOligo(decoder.scrambler, packed.data(), decoder.payload.data());
        if (!d.checkHolds || d.address != address) continue;
        bool close = true;
        for (std::size_t other = 0; other < votes.size() && close; ++other) {
            int differences = 0;
            for (int i = 0; i < length; ++i) {
                const std::uint8_t letter = votes[other][static_cast<std::size_t>(i)];
                differences += letter != kNoVote && letter != votes[q][static_cast<std::size_t>(i)];
            }
            close = differences <= kMostDifferences;
        }
        if (close && !ValidBackwards(votes[q].data(), length, decoder.scrambler)) {
            payload = decoder.payload;
            return true;
        }
    }
    return false;
}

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
                   std::vector<bool>& have, const std::vector<std::uint8_t>& tentative, RecoverReport& report,
                   std::vector<std::string>& missing) {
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
    auto tryLine = [&](bool isRow, std::uint32_t line) {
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
        if (lost == 0 || lost > r) return false;
        RestoreCodeword(code, static_cast<int>(k), static_cast<int>(r), payloadBytes, fragments, present);
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? line * length + n : n * length + line;
            if (known[i]) continue;
            known[i] = true;
            if (have[addressOf[i]]) --report.oligosRead;  // a tentative one, now rebuilt
            have[addressOf[i]] = true;
            report.oligos[addressOf[i]].state = 'b';
            ++report.oligosRebuilt;
            --unknown;
        }
        return true;
    };
    auto iterate = [&] {
        for (bool progress = unknown > 0; progress && unknown > 0;) {
            progress = false;
            for (std::uint32_t row = 0; row < rows; ++row) progress = tryLine(true, row) || progress;
            for (std::uint32_t position = 0; position < length && stripe.columnParity > 0; ++position) {
                progress = tryLine(false, position) || progress;
            }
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
    auto tryWithTentatives = [&](bool isRow, std::uint32_t which) {
        const std::uint32_t count = isRow ? length : rows;
        const std::uint32_t k = isRow ? stripe.rowData : stripe.rows;
        const std::uint32_t r = count - k;
        copies.clear();
        present.clear();
        std::uint32_t lost = 0, guessed = 0;
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = isRow ? which * length + n : n * length + which;
            const bool guess = !known[i] && addressOf[i] != kVirtual && tentative[addressOf[i]] != 0;
            std::memcpy(line.data() + n * p, cell[i], p);
            copies.push_back(line.data() + n * p);
            present.push_back(known[i] || guess);
            lost += !known[i] && !guess;
            guessed += guess;
        }
        if (guessed == 0 || lost >= r) return false;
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
                if (have[addressOf[i]]) --report.oligosRead;
                report.oligos[addressOf[i]].state = 'b';
                ++report.oligosRebuilt;
            }
            have[addressOf[i]] = true;
            --unknown;
        }
        return true;
    };
    for (bool progress = unknown > 0; progress && unknown > 0;) {
        progress = false;
        for (std::uint32_t row = 0; row < rows; ++row) progress = tryWithTentatives(true, row) || progress;
        for (std::uint32_t position = 0; position < length && stripe.columnParity > 0; ++position) {
            progress = tryWithTentatives(false, position) || progress;
        }
        if (progress) iterate();
    }
    for (std::uint32_t i = 0; i < rows * length; ++i) {
        if (known[i]) continue;
        missing.push_back(report.oligos[addressOf[i]].name);
        if (have[addressOf[i]]) --report.oligosRead;  // tentative, and never proved
        have[addressOf[i]] = false;
        report.oligos[addressOf[i]].state = 'm';
    }
}

// Runs work(first, last) over [0, count) in slices on all cores.
template <typename Work>
void ParallelFor(std::size_t count, Work work) {
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    const std::size_t parts = std::max<std::size_t>(1, std::min(threads, count / 4096));
    std::vector<std::thread> workers;
    for (std::size_t part = 1; part < parts; ++part) {
        workers.emplace_back(work, count * part / parts, count * (part + 1) / parts);
    }
    work(std::size_t{0}, count / parts);
    for (std::thread& worker : workers) worker.join();
}

constexpr int kMostGuessedPositions = 8;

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
        const DecodedOligo d = DecodeOligo(decoder.scrambler, packed.data(), decoder.payload.data());
        if (d.checkHolds && d.address == address && !ValidBackwards(guess.data(), length, decoder.scrambler)) {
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

std::string HexOf(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint64_t PoolIdIn(const std::vector<std::uint8_t>& piece) {
    std::uint64_t id = 0;
    for (int i = 10; i < 18 && i < static_cast<int>(piece.size()); ++i) id = (id << 8) | piece[static_cast<std::size_t>(i)];
    return id;
}

}  // namespace

Recovery::Recovery(std::string_view forwardPrimer, std::string_view reversePrimer) {
    const Primers primers = MakePrimers(forwardPrimer, reversePrimer);
    forward_ = primers.forward;
    closing_ = primers.reverseComplementOfReverse;
    reverse_ = closing_;
    ReverseComplement(reverse_.data(), reverse_.size());
    forwardClosing_ = forward_;
    ReverseComplement(forwardClosing_.data(), forwardClosing_.size());
}

std::vector<std::uint8_t>& Recovery::Arena(int length) { return arenas_[length]; }

void Recovery::AddRead(std::string_view text) {
    ++report_.readsRead;
    letters_.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = LetterValue(text[i]);
        if (value < 0) {
            ++report_.rejectedLetters;
            return;
        }
        letters_[i] = static_cast<std::uint8_t>(value);
    }
    std::size_t start = 0, end = letters_.size();
    const std::size_t primerLetters = forward_.size() + closing_.size();
    if (primerLetters > 0 && letters_.size() > primerLetters) {
        const std::uint8_t* data = letters_.data();
        const std::size_t n = letters_.size();
        if (NearlyEqual(data, forward_) && NearlyEqual(data + n - closing_.size(), closing_)) {
            start = forward_.size();
            end = n - closing_.size();
        } else if (NearlyEqual(data, reverse_) && NearlyEqual(data + n - forwardClosing_.size(), forwardClosing_)) {
            start = reverse_.size();
            end = n - forwardClosing_.size();
        }
    }
    const int length = static_cast<int>(end - start);
    if (length < kMinLength || length > kMaxLength) {
        ++report_.rejectedLength;
        return;
    }
    std::vector<std::uint8_t>& arena = Arena(length);
    const std::size_t bytes = static_cast<std::size_t>((2 * length + 7) / 8);
    arena.resize(arena.size() + bytes);
    PackLetters(letters_.data() + start, length, arena.data() + arena.size() - bytes);
}

RecoverResult Recovery::Finish() {
    RecoverResult result;
    result.report = report_;
    RecoverReport& report = result.report;

    // The body length: the most common length of the reads.
    int length = 0;
    std::size_t mostReads = 0;
    for (const auto& [candidate, arena] : arenas_) {
        const std::size_t reads = arena.size() / static_cast<std::size_t>((2 * candidate + 7) / 8);
        if (reads > mostReads || (reads == mostReads && candidate < length)) {
            mostReads = reads;
            length = candidate;
        }
    }
    for (const auto& [candidate, arena] : arenas_) {
        if (candidate != length) report.rejectedLength += arena.size() / static_cast<std::size_t>((2 * candidate + 7) / 8);
    }
    if (mostReads == 0) {
        result.message = "no read of an oligo's length";
        return result;
    }
    std::vector<std::uint8_t>& arena = arenas_[length];
    const auto stride = static_cast<std::size_t>((2 * length + 7) / 8);
    const std::size_t readCount = arena.size() / stride;
    auto readAt = [&](std::size_t r) { return arena.data() + r * stride; };

    // Header oligos: votes per address near the top, in either orientation.
    const Scrambler headerScrambler(kHeaderKey, HeaderLayout(length));
    const int payloadBytes = headerScrambler.Layout().payloadBytes;
    const auto p = static_cast<std::size_t>(payloadBytes);
    std::map<std::uint32_t, std::map<std::vector<std::uint8_t>, std::uint32_t, PayloadOrder>> headerVotes;
    std::vector<char> isHeader(readCount, 0);
    {
        const std::uint32_t top = (std::uint32_t{1} << kHeaderAddressBits) - 1;
        // 1: forward, 2: reversed; the reads are read on all cores, the few
        // header reads then tallied on one.
        ParallelFor(readCount, [&](std::size_t first, std::size_t last) {
            Decoder decoder(headerScrambler);
            for (std::size_t r = first; r < last; ++r) {
                for (bool reversed : {false, true}) {
                    const DecodedOligo d = decoder.Decode(readAt(r), reversed);
                    if (d.checkHolds && d.address > top - kHeaderRange) {
                        isHeader[r] = reversed ? 2 : 1;
                        break;
                    }
                }
            }
        });
        Decoder decoder(headerScrambler);
        for (std::size_t r = 0; r < readCount; ++r) {
            if (!isHeader[r]) continue;
            const DecodedOligo d = decoder.Decode(readAt(r), isHeader[r] == 2);
            ++headerVotes[d.address][decoder.payload];
            ++report.headerReads;
        }
    }
    auto best = [&](std::uint32_t address, std::uint32_t* support = nullptr) -> const std::vector<std::uint8_t>* {
        auto found = headerVotes.find(address);
        if (found == headerVotes.end()) return nullptr;
        const std::vector<std::uint8_t>* winner = nullptr;
        std::uint32_t most = 0;
        for (const auto& [payload, count] : found->second) {
            if (count > most) { most = count; winner = &payload; }
        }
        if (support) *support = most;
        return winner;
    };
    // Two pools: the first header piece of every pool sits at the top address.
    {
        std::map<std::uint64_t, std::uint32_t> ids;
        const std::uint32_t top = (std::uint32_t{1} << kHeaderAddressBits) - 1;
        if (auto found = headerVotes.find(top); found != headerVotes.end()) {
            for (const auto& [payload, count] : found->second) {
                if (count >= 2) ids[PoolIdIn(payload)] += count;
            }
        }
        if (ids.size() > 1) {
            result.outcome = RecoverOutcome::TwoPools;
            result.message = "the reads come from " + std::to_string(ids.size()) + " different pools (";
            bool first = true;
            for (const auto& [id, count] : ids) {
                result.message += (first ? "" : ", ") + HexOf(id) + ": " + std::to_string(count) + " header reads";
                first = false;
            }
            result.message += "); give the reads of one pool only";
            return result;
        }
    }
    // The first piece, from any copy whose declared size fits the spacing.
    std::vector<std::uint8_t> headerBytes;
    int headerOligos = 0;
    for (int pieces = 1; pieces * static_cast<int>(p) <= 2 * 1024 && headerBytes.empty(); ++pieces) {
        for (int copy = 0; copy < kHeaderCopies && headerBytes.empty(); ++copy) {
            const std::vector<std::uint8_t>* piece = best(HeaderAddress(pieces, 0, copy));
            if (piece && HeaderOligoCount(HeaderBytesLength(piece->data()), payloadBytes) == pieces) {
                headerOligos = pieces;
                headerBytes.resize(static_cast<std::size_t>(pieces) * p);
                std::memcpy(headerBytes.data(), piece->data(), p);
            }
        }
    }
    if (headerBytes.empty()) {
        result.message = "no header oligo of a pool among the reads";
        return result;
    }
    for (int j = 1; j < headerOligos; ++j) {
        const std::vector<std::uint8_t>* piece = nullptr;
        std::uint32_t most = 0;
        for (int copy = 0; copy < kHeaderCopies; ++copy) {
            std::uint32_t support = 0;
            const std::vector<std::uint8_t>* candidate = best(HeaderAddress(headerOligos, j, copy), &support);
            if (candidate && support > most) { most = support; piece = candidate; }
        }
        if (!piece) {
            result.outcome = RecoverOutcome::NotEnough;
            result.message = "header oligo " + std::to_string(j) + " is missing in all its copies";
            for (int copy = 0; copy < kHeaderCopies; ++copy) result.missing.push_back("header piece " + std::to_string(j) + ", copy " + std::to_string(copy));
            return result;
        }
        std::memcpy(headerBytes.data() + static_cast<std::size_t>(j) * p, piece->data(), p);
    }
    headerBytes.resize(HeaderBytesLength(headerBytes.data()));
    try {
        result.header = ParseHeader(headerBytes);
    } catch (const std::runtime_error& error) {
        result.message = error.what();
        return result;
    }
    const PoolHeader& header = result.header;
    if (header.length != length) {
        result.message = "the header's oligo length differs from the reads'";
        return result;
    }
    const std::string stem = OligoNameStem(header.name);

    // Data reads: place each by its address.
    const PoolGeometry geometry(header.fileBytes, payloadBytes, header.redundancyPercent);
    const std::uint64_t total = geometry.TotalOligos();
    if (total != header.totalOligos || DataLayout(length, total).addressBits != header.addressBits) {
        result.message = "the header's oligo count does not follow from its file size";
        return result;
    }
    const Scrambler dataScrambler(header.poolId, DataLayout(length, total));
    std::vector<std::uint32_t> placedAt(readCount, kNoAddress);
    std::vector<char> placedReversed(readCount, 0);  // 1: reversed; kEitherWay: forward, and backwards too
    // Reads with an error that fit two addresses, one each way round: the
    // forward reading's address holds them in placedAt, the backward one's
    // here; the check of each address's vote tells which was theirs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alsoBackwardsAt;  // address, read
    std::vector<int> seedOf(static_cast<std::size_t>(total), -1);
    {
        // Both readings of every read; a reading is plausible when its
        // address exists.
        // Each reading as address << 8 | seed (addresses have at most 22
        // bits), kNoReading where the address does not exist; nine bytes a
        // read in all, as a million reads are read at once.
        struct Reading {
            std::uint32_t code[2];
            std::uint32_t address(int o) const { return code[o] == kNoReading ? kNoAddress : code[o] >> 8; }
            int seed(int o) const { return static_cast<int>(code[o] & 0xFF); }
        };
        std::vector<Reading> readings(readCount);
        std::vector<std::uint8_t> holds(readCount, 0);  // bit o: the check of orientation o holds
        std::vector<std::uint32_t> seedVotes;  // the readings of reads whose check holds one way only
        std::vector<std::uint32_t> looseVotes; // both readings of reads whose check holds neither way
        ParallelFor(readCount, [&](std::size_t first, std::size_t last) {
            Decoder decoder(dataScrambler);
            for (std::size_t r = first; r < last; ++r) {
                Reading& reading = readings[r];
                for (int o = 0; o < 2; ++o) {
                    const DecodedOligo d = decoder.Decode(readAt(r), o == 1);
                    const bool exists = d.address < total && !isHeader[r];
                    reading.code[o] = exists ? (d.address << 8) | static_cast<std::uint32_t>(d.seed) : kNoReading;
                    if (d.checkHolds && exists) holds[r] |= static_cast<std::uint8_t>(1 << o);
                }
            }
        });
        for (std::size_t r = 0; r < readCount; ++r) {
            const Reading& reading = readings[r];
            if (holds[r] == 1 || holds[r] == 2) {
                seedVotes.push_back(reading.code[holds[r] == 1 ? 0 : 1]);
            }
        }
        // The seed of each address: the one most of its checked reads carry,
        // so that a read whose check holds by chance in the wrong
        // orientation cannot speak for an address.
        // An address none of whose reads checks (each has an error
        // somewhere) still has its seed and address repeated across its
        // reads; chance pairs of other readings rarely repeat as often.
        std::vector<std::uint32_t> bestVotes(static_cast<std::size_t>(total), 0);
        auto elect = [&](std::vector<std::uint32_t>& votes, std::uint32_t leastVotes, const std::vector<bool>* settled) {
            std::sort(votes.begin(), votes.end());
            for (std::size_t i = 0; i < votes.size();) {
                std::size_t j = i;
                while (j < votes.size() && votes[j] == votes[i]) ++j;
                const auto address = static_cast<std::size_t>(votes[i] >> 8);
                const auto count = static_cast<std::uint32_t>(j - i);
                if (count >= leastVotes && count > bestVotes[address] && !(settled && (*settled)[address])) {
                    bestVotes[address] = count;
                    seedOf[address] = static_cast<int>(votes[i] & 0xFF);
                }
                i = j;
            }
        };
        elect(seedVotes, 1, nullptr);
        std::vector<bool> settled(static_cast<std::size_t>(total));
        for (std::size_t address = 0; address < total; ++address) settled[address] = seedOf[address] >= 0;
        // A read with an error whose one reading already fits a settled
        // address belongs there: its other reading is the same letters read
        // backwards, which all the erring reads of that oligo repeat alike,
        // and would outvote the true reads of an address none of whose
        // reads checks.
        for (std::size_t r = 0; r < readCount; ++r) {
            if (holds[r] != 0) continue;
            const Reading& reading = readings[r];
            bool fitsSettled = false;
            for (int o = 0; o < 2; ++o) {
                fitsSettled = fitsSettled || (reading.code[o] != kNoReading && settled[reading.address(o)] &&
                                              seedOf[reading.address(o)] == reading.seed(o));
            }
            if (fitsSettled) continue;
            for (int o = 0; o < 2; ++o) {
                if (reading.code[o] != kNoReading) looseVotes.push_back(reading.code[o]);
            }
        }
        elect(looseVotes, 2, &settled);
        // A read goes where exactly one of its readings matches an address
        // and its seed; where both do, to the one whose check holds.
        for (std::size_t r = 0; r < readCount; ++r) {
            if (isHeader[r]) continue;
            const Reading& reading = readings[r];
            bool fits[2];
            for (int o = 0; o < 2; ++o) {
                fits[o] = reading.code[o] != kNoReading && seedOf[reading.address(o)] == reading.seed(o);
            }
            int chosen = -1;
            if (fits[0] != fits[1]) {
                chosen = fits[0] ? 0 : 1;
            } else if (fits[0] && (holds[r] == 1 || holds[r] == 2)) {
                chosen = holds[r] == 1 ? 0 : 1;
            } else if (fits[0] && holds[r] == 0 && reading.address(0) != reading.address(1) && r < kBackwardsFlag) {
                // The erring reads of an oligo whose backward reading names
                // an address with no reads of its own that check carry the
                // same votes for both: neither reading can be told from the
                // other here.
                chosen = 0;
                alsoBackwardsAt.emplace_back(reading.address(1), static_cast<std::uint32_t>(r));
            }
            if (chosen < 0) {
                ++report.rejectedCheck;
                continue;
            }
            placedAt[r] = reading.address(chosen);
            placedReversed[r] = static_cast<char>(alsoBackwardsAt.empty() || alsoBackwardsAt.back().second != r ? chosen : kEitherWay);
        }
    }
    // Reads a letter short or long: their seed is at the start and their
    // address at the end, so both read right unless the indel hit them.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> indelReads;  // address, (length delta + 1) << 40 | read << 1 | reversed
    {
        Decoder decoder(dataScrambler);
        const int tailLetters = dataScrambler.Layout().tailBits() / 2;
        Letters letters, body(static_cast<std::size_t>(length));
        std::vector<std::uint8_t> packedBody(stride), payload(p);
        for (int delta : {-1, 1}) {
            const auto found = arenas_.find(length + delta);
            if (found == arenas_.end()) continue;
            const int readLength = length + delta;
            const auto readStride = static_cast<std::size_t>((2 * readLength + 7) / 8);
            const std::size_t count = found->second.size() / readStride;
            letters.resize(static_cast<std::size_t>(readLength));
            for (std::size_t r = 0; r < count; ++r) {
                int fits = 0;
                std::uint64_t reference = 0;
                std::uint32_t where = 0;
                for (int o = 0; o < 2; ++o) {
                    ReadLetters(found->second.data() + r * readStride, readLength, o == 1, letters.data());
                    std::copy(letters.begin(), letters.begin() + (length - tailLetters), body.begin());
                    std::copy(letters.end() - tailLetters, letters.end(), body.end() - tailLetters);
                    PackLetters(body.data(), length, packedBody.data());
                    const DecodedOligo d = DecodeOligo(dataScrambler, packedBody.data(), payload.data());
                    if (d.address < total && seedOf[d.address] == d.seed) {
                        ++fits;
                        where = d.address;
                        reference = (static_cast<std::uint64_t>(delta + 1) << 40) | (r << 1) | static_cast<std::uint64_t>(o);
                    }
                }
                if (fits == 1) indelReads.emplace_back(where, reference);
            }
        }
        std::sort(indelReads.begin(), indelReads.end());
    }
    // Reads by address (a counting sort), then each address's vote.
    std::vector<std::uint32_t> firstRead(static_cast<std::size_t>(total) + 1, 0);
    for (std::size_t r = 0; r < readCount; ++r) {
        if (placedAt[r] != kNoAddress) ++firstRead[placedAt[r] + 1];
    }
    for (const auto& [address, r] : alsoBackwardsAt) ++firstRead[address + 1];
    for (std::size_t a = 0; a < total; ++a) firstRead[a + 1] += firstRead[a];
    std::vector<std::uint32_t> byAddress(firstRead[static_cast<std::size_t>(total)]);
    {
        std::vector<std::uint32_t> next(firstRead.begin(), firstRead.end() - 1);
        for (std::size_t r = 0; r < readCount; ++r) {
            if (placedAt[r] != kNoAddress) byAddress[next[placedAt[r]]++] = static_cast<std::uint32_t>(r);
        }
        for (const auto& [address, r] : alsoBackwardsAt) byAddress[next[address]++] = r | kBackwardsFlag;
    }
    report.readsUsed = byAddress.size() - alsoBackwardsAt.size() + report.headerReads;
    alsoBackwardsAt = {};
    report.rejectedLength -= indelReads.size();

    std::vector<std::uint8_t> oligoBytes(static_cast<std::size_t>(total) * p, 0);
    std::vector<bool> have(static_cast<std::size_t>(total), false);
    // Oligos taken from one read when the vote tied: used only where the
    // codewords cannot do without them; first those that other reads of
    // the address stand close to (1), last those read once (2).
    std::vector<std::uint8_t> tentative(static_cast<std::size_t>(total), 0);
    report.oligos.resize(static_cast<std::size_t>(total));
    {
        Decoder decoder(dataScrambler);
        std::vector<Letters> votes, eitherWay;
        std::vector<std::uint8_t> consensus(stride);
        Letters consensusLetters(static_cast<std::size_t>(length)), readLetters;
        std::vector<std::uint8_t> payload(p);
        std::size_t nextIndel = 0;
        for (std::uint64_t a = 0; a < total; ++a) {
            OligoState& state = report.oligos[a];
            state.name = stem + "_" + std::to_string(a);
            state.reads = firstRead[a + 1] - firstRead[a];
            state.state = 'm';
            votes.clear();
            eitherWay.clear();
            for (std::uint32_t i = firstRead[a]; i < firstRead[a + 1]; ++i) {
                const std::uint32_t r = byAddress[i] & ~kBackwardsFlag;
                const bool backwards = (byAddress[i] & kBackwardsFlag) != 0;
                std::vector<Letters>& to = backwards || placedReversed[r] == kEitherWay ? eitherWay : votes;
                to.emplace_back(static_cast<std::size_t>(length));
                ReadLetters(readAt(r), length, backwards || placedReversed[r] == 1, to.back().data());
            }
            const std::size_t exact = votes.size();
            const std::size_t indelFirst = nextIndel;
            while (nextIndel < indelReads.size() && indelReads[nextIndel].first == a) ++nextIndel;
            if (exact == 0 && eitherWay.empty()) continue;
            if (exact > 0 && nextIndel > indelFirst) {
                Consensus(votes, length, consensusLetters.data());
                for (std::size_t i = indelFirst; i < nextIndel; ++i) {
                    const std::uint64_t ref = indelReads[i].second;
                    const int readLength = length + static_cast<int>(ref >> 40) - 1;
                    const auto readStride = static_cast<std::size_t>((2 * readLength + 7) / 8);
                    readLetters.resize(static_cast<std::size_t>(readLength));
                    ReadLetters(arenas_[readLength].data() + ((ref & 0xFFFFFFFFFFULL) >> 1) * readStride, readLength, (ref & 1) != 0, readLetters.data());
                    votes.emplace_back();
                    Align(readLetters.data(), readLength, consensusLetters.data(), length, votes.back());
                }
                state.reads = static_cast<std::uint32_t>(votes.size() + eitherWay.size());
                report.readsUsed += nextIndel - indelFirst;
            }
            // The vote first; failing it, the read that most often comes back
            // with its check holding (two reads of which one has an error
            // tie in the vote, yet one of them is right).
            bool found = false;
            if (votes.size() >= 2 && Consensus(votes, length, consensusLetters.data())) {
                PackLetters(consensusLetters.data(), length, consensus.data());
                const DecodedOligo d = DecodeOligo(dataScrambler, consensus.data(), payload.data());
                found = d.checkHolds && d.address == a && !ValidBackwards(consensusLetters.data(), length, dataScrambler);
            }
            if (!found && exact >= 1) {
                found = TrustedRead(votes, exact, length, a, decoder, payload);
                tentative[a] = !found ? 0 : votes.size() >= 2 ? 1 : 2;
            }
            if (!found && exact >= 2) {
                // Last: the letters the reads disagree on, every way; one whose
                // check holds is only a guess, which a codeword must prove.
                found = GuessFromDisagreements(votes, exact, length, a, decoder, payload);
                tentative[a] = found ? 2 : 0;
            }
            if ((!found || tentative[a] != 0) && !eitherWay.empty()) {
                // The reads that fit this address only as one of two: taken
                // in only now, and only by a strict vote whose check holds,
                // so that they cannot spoil the vote of the address's own
                // reads (they may be another oligo's, read backwards).
                votes.insert(votes.end(), eitherWay.begin(), eitherWay.end());
                if (votes.size() >= 2 && Consensus(votes, length, consensusLetters.data())) {
                    PackLetters(consensusLetters.data(), length, consensus.data());
                    const DecodedOligo d = DecodeOligo(dataScrambler, consensus.data(), decoder.payload.data());
                    if (d.checkHolds && d.address == a && !ValidBackwards(consensusLetters.data(), length, dataScrambler)) {
                        payload = decoder.payload;
                        found = true;
                        tentative[a] = 0;
                    }
                }
            }
            if (found) {
                std::memcpy(oligoBytes.data() + a * p, payload.data(), p);
                have[a] = true;
                state.state = 'r';
                ++report.oligosRead;
            }
        }
    }

    // The reads have said what they can: their memory goes back before the
    // codewords and the file need theirs.
    arenas_.clear();
    byAddress = {};
    placedAt = {};
    // The codewords rebuild what the reads lack, stripe by stripe.
    ErasureCode code;
    for (std::size_t s = 0; s < geometry.StripeCount(); ++s) {
        RebuildStripe(geometry.StripeAt(s), payloadBytes, code, oligoBytes, have, tentative, report, result.missing);
    }
    for (const OligoState& state : report.oligos) report.oligosMissing += state.state == 'm';
    if (!result.missing.empty()) {
        result.outcome = RecoverOutcome::NotEnough;
        result.message = std::to_string(result.missing.size()) +
                         " oligos are missing from codewords that their redundancy cannot rebuild";
        return result;
    }
    // Data oligos in file order: stripe by stripe, address order within.
    result.bytes.reserve(static_cast<std::size_t>(header.fileBytes));
    for (std::size_t s = 0; s < geometry.StripeCount(); ++s) {
        const Stripe& stripe = geometry.StripeAt(s);
        const std::uint8_t* first = oligoBytes.data() + static_cast<std::size_t>(stripe.baseAddress) * p;
        result.bytes.insert(result.bytes.end(), first, first + static_cast<std::size_t>(stripe.dataCount) * p);
    }
    result.bytes.resize(static_cast<std::size_t>(header.fileBytes));
    if (Sha256Of(result.bytes.data(), result.bytes.size()) != header.digest) {
        result.bytes.clear();
        result.outcome = RecoverOutcome::DigestMismatch;
        result.message = "the rebuilt file does not match the digest recorded in the pool";
        return result;
    }
    result.outcome = RecoverOutcome::Recovered;
    return result;
}

std::string ReportTsv(const RecoverResult& result) {
    const RecoverReport& r = result.report;
    std::string out;
    auto line = [&](const char* key, std::uint64_t value) { out += std::string(key) + "\t" + std::to_string(value) + "\n"; };
    line("reads_read", r.readsRead);
    line("reads_used", r.readsUsed);
    line("rejected_length", r.rejectedLength);
    line("rejected_letters", r.rejectedLetters);
    line("rejected_check", r.rejectedCheck);
    line("header_reads", r.headerReads);
    line("oligos", r.oligos.size());
    line("oligos_read", r.oligosRead);
    line("oligos_rebuilt", r.oligosRebuilt);
    line("oligos_missing", r.oligosMissing);
    out += "oligo\treads\tstate\n";
    for (const OligoState& o : r.oligos) {
        out += o.name + "\t" + std::to_string(o.reads) + "\t" +
               (o.state == 'r' ? "read" : o.state == 'b' ? "rebuilt" : "missing") + "\n";
    }
    return out;
}

std::string ReportJson(const RecoverResult& result) {
    const RecoverReport& r = result.report;
    std::string out = "{\n";
    auto field = [&](const char* key, std::uint64_t value) { out += "  \"" + std::string(key) + "\": " + std::to_string(value) + ",\n"; };
    field("reads_read", r.readsRead);
    field("reads_used", r.readsUsed);
    field("rejected_length", r.rejectedLength);
    field("rejected_letters", r.rejectedLetters);
    field("rejected_check", r.rejectedCheck);
    field("header_reads", r.headerReads);
    field("oligos_read", r.oligosRead);
    field("oligos_rebuilt", r.oligosRebuilt);
    field("oligos_missing", r.oligosMissing);
    out += "  \"oligos\": [";
    for (std::size_t i = 0; i < r.oligos.size(); ++i) {
        const OligoState& o = r.oligos[i];
        out += std::string(i ? "," : "") + "\n    {\"name\": \"" + o.name + "\", \"reads\": " + std::to_string(o.reads) +
               ", \"state\": \"" + (o.state == 'r' ? "read" : o.state == 'b' ? "rebuilt" : "missing") + "\"}";
    }
    out += r.oligos.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace quenlix::pool
