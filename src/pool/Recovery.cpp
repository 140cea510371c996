#include "pool/Recovery.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "engine/Workers.h"
#include "pool/HeaderChoice.h"
#include "pool/recover/Report.h"
#include "pool/PoolWriter.h"
#include "platform/SpillFile.h"
#include "pool/recover/AddressPlacing.h"
#include "pool/recover/AddressVote.h"
#include "pool/recover/Assembly.h"
#include "pool/recover/BodyDecoding.h"
#include "pool/recover/ClusterConsensus.h"
#include "pool/recover/ClusterProfile.h"
#include "pool/recover/HeaderRecovery.h"
#include "pool/recover/InnerDecoding.h"
#include "pool/NanoporeProfile.h"
#include "pool/recover/Cores.h"
#include "pool/recover/ReadStore.h"
#include "pool/recover/ReadClusters.h"
#include "pool/recover/ReadIntake.h"

namespace quenlix::pool {

namespace {

using namespace recover;

constexpr int kPrimerMismatches = 3;
// Reads kept for the clustering: trimmed to 0.7 of the shortest body, or
// flanked to 1.3 of the longest.
constexpr int kShortestRead = kMinLength * 7 / 10;
constexpr int kLongestRead = kMaxLength * 13 / 10;
// The threads that make reads ready to store while the input is parsed:
// two keep up with the parsing, and on a loaded machine every thread more
// is one more to wait for.
constexpr unsigned kIntakeThreads = 2;

bool NearlyEqual(const std::uint8_t* a, const Letters& b) {
    int mismatches = 0;
    for (std::size_t i = 0; i < b.size(); ++i) mismatches += a[i] != b[i];
    return mismatches <= kPrimerMismatches;
}

void Begin(const RecoveryLimits& limits, std::string_view stage) {
    if (limits.onStage) limits.onStage(stage);
}

// Text to packed letters in one step, four letters a byte; false for a
// letter outside the code.
bool PackText(std::string_view text, std::uint8_t* packed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::uint8_t seen = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t a = kReadLetterValues[bytes[i]], b = kReadLetterValues[bytes[i + 1]], c = kReadLetterValues[bytes[i + 2]],
                           d = kReadLetterValues[bytes[i + 3]];
        seen |= a | b | c | d;
        packed[i / 4] = static_cast<std::uint8_t>(((a & 3) << 6) | ((b & 3) << 4) | ((c & 3) << 2) | (d & 3));
    }
    if (i < n) {
        std::uint8_t last = 0;
        for (std::size_t j = i; j < n; ++j) {
            const std::uint8_t v = kReadLetterValues[bytes[j]];
            seen |= v;
            last = static_cast<std::uint8_t>(last | ((v & 3) << (6 - 2 * (j - i))));
        }
        packed[i / 4] = last;
    }
    static_assert((codec::kNoValue & 4) != 0, "a byte that is no letter must show in bit 2");
    return (seen & 4) == 0;
}

}  // namespace

Recovery::Recovery(std::string_view forwardPrimer, std::string_view reversePrimer, const RecoveryLimits& limits)
    : forwardText_(forwardPrimer), reverseText_(reversePrimer), limits_(limits), store_(std::make_unique<Store>(limits.spill)) {
    const Primers primers = MakePrimers(forwardPrimer, reversePrimer);
    forward_ = primers.forward;
    closing_ = primers.reverseComplementOfReverse;
    reverse_ = closing_;
    ReverseComplement(reverse_.data(), reverse_.size());
    forwardClosing_ = forward_;
    ReverseComplement(forwardClosing_.data(), forwardClosing_.size());
    if (!forward_.empty() || !closing_.empty()) primerCutter_ = std::make_unique<recover::PrimerCutter>(forward_, closing_);
    store_->limit = limits.memoryBytes;
    // The reads are held in large blocks that grow as they come; from a
    // megabyte up glibc maps each block of its own, so that one freed goes
    // back to the system rather than staying in the heap: the memory
    // budget counts on that.
    static std::once_flag blocksMapped;
    std::call_once(blocksMapped, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
    intake_ = std::make_unique<recover::ReadIntake>(
        [this](std::string_view text, recover::ReadIntake::Prepared& into) { PrepareRead(text, into.bytes, into.values); },
        [this](const recover::ReadIntake::Prepared& batch) { StoreReads(batch.bytes, batch.values); },
        std::min(engine::ThreadsFor(limits.threads), kIntakeThreads));
}

Recovery::~Recovery() = default;

bool Recovery::Spilled() const {
    intake_->Drain();
    return store_->spilling;
}

void Recovery::AddRead(std::string_view text) { intake_->Add(text); }

// A read's packed letters go to `packed` and its length to `lengths`; a
// read passed over leaves no letters and one of these for its length.
constexpr std::int32_t kOtherLetters = -1;
constexpr std::int32_t kLengthOutOfRange = -2;

void Recovery::PrepareRead(std::string_view text, std::vector<std::uint8_t>& packed, std::vector<std::int32_t>& lengths) const {
    const std::size_t at = packed.size();
    if (forward_.empty() && closing_.empty()) {
        // No primers: the letters go straight into their packed form.
        packed.resize(at + text.size() / 4 + 1);
        if (!PackText(text, packed.data() + at)) {
            packed.resize(at);
            lengths.push_back(kOtherLetters);
            return;
        }
        const auto length = static_cast<int>(text.size());
        if (text.size() < static_cast<std::size_t>(kShortestRead) || text.size() > static_cast<std::size_t>(kLongestRead)) {
            packed.resize(at);
            lengths.push_back(kLengthOutOfRange);
            return;
        }
        packed.resize(at + StrideOf(length));
        lengths.push_back(length);
        return;
    }
    // The letters' values, kept by each thread for its next read.
    thread_local std::vector<std::uint8_t> letters;
    letters.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = LetterValue(text[i]);
        if (value < 0) {
            lengths.push_back(kOtherLetters);
            return;
        }
        letters[i] = static_cast<std::uint8_t>(value);
    }
    std::size_t start = 0, end = letters.size();
    const std::size_t primerLetters = forward_.size() + closing_.size();
    if (letters.size() > primerLetters) {
        const std::uint8_t* data = letters.data();
        const std::size_t n = letters.size();
        if (NearlyEqual(data, forward_) && NearlyEqual(data + n - closing_.size(), closing_)) {
            start = forward_.size();
            end = n - closing_.size();
        } else if (NearlyEqual(data, reverse_) && NearlyEqual(data + n - forwardClosing_.size(), forwardClosing_)) {
            start = reverse_.size();
            end = n - forwardClosing_.size();
        } else if (!byConsensus_) {
            // A read with an insertion or deletion in a primer: found by
            // edit distance. Left whole, it would keep its primers where
            // the other reads of its oligo have none, and the clustering
            // would part the two kinds (consensus letters then come out a
            // few short at the primers).
            std::tie(start, end) = primerCutter_->Between(data, n);
        }
    }
    const int length = static_cast<int>(end - start);
    if (length < kShortestRead || length > kLongestRead + static_cast<int>(primerLetters)) {
        lengths.push_back(kLengthOutOfRange);
        return;
    }
    packed.resize(at + StrideOf(length));
    PackLetters(letters.data() + start, length, packed.data() + at);
    lengths.push_back(length);
}

void Recovery::StoreReads(const std::vector<std::uint8_t>& packed, const std::vector<std::int32_t>& lengths) {
    const std::uint8_t* next = packed.data();
    for (const std::int32_t length : lengths) {
        ++report_.readsRead;
        if (length == kOtherLetters) {
            ++report_.rejectedLetters;
        } else if (length == kLengthOutOfRange) {
            ++report_.rejectedLength;
        } else {
            store_->Append(length, next);
            next += StrideOf(length);
        }
    }
}

void RestoredFile::WriteTo(const Sink& sink) const {
    for (const Piece& piece : pieces_) {
        if (piece.size > 0) sink(payloads_.data() + piece.offset, piece.size);
    }
}

std::vector<std::uint8_t> RestoredFile::Bytes() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size_));
    WriteTo([&](const std::uint8_t* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
    return bytes;
}

namespace {

// Below this share of reads (of the body length) whose check holds, the
// placing by address is not tried; below the second, the reads are kept
// after it, for the clustering should it fail.
constexpr double kLeastShareByAddress = 0.02;
constexpr double kShareReleasingReads = 0.5;

}  // namespace


PoolGeometry DataGeometry(const PoolHeader& header) {
    return PoolGeometry(header.fileBytes, DataPayloadBytes(header), header.redundancyPercent);
}

RecoverResult Recovery::DecodeByAddress() {
    Begin(limits_, "header");
    const recover::Cores cores(limits_.threads);
    RecoverResult result;
    result.report = report_;
    RecoverReport& report = result.report;
    Store& store = *store_;

    recover::FoundHeader found;
    if (!recover::FindHeader(store, cores, limits_.poolId, result, found)) return result;
    const int length = found.length;
    LengthStore& exactReads = store.lengths[length];
    const std::size_t stride = exactReads.stride;
    const std::vector<std::uint64_t>& headerReads = found.headerReads;
    const PoolHeader& header = result.header;
    report.oligoStem = OligoNameStem(header.name);
    report.indexWidth = OligoIndexWidth(header);
    if (limits_.onHeader) limits_.onHeader(header);

    if (!recover::HeaderBorneByReads(store, length, result)) return result;
    const PoolGeometry geometry = DataGeometry(header);
    const std::uint64_t total = geometry.TotalOligos();
    const Scrambler dataScrambler(header.poolId, DataLayout(length, total));
    // The writer's seeds, as a second check beside the check bits, where a
    // sample of the reads shows that the pool was written so under the
    // screen and primers known here.
    const ScreenTest screen(header.screen, Primers{forward_, closing_}, length);
    const OligoEncoder dataWriter(dataScrambler, screen);
    // The writer screened each oligo in its primers: reads given without
    // the primers the header records (cut off beforehand) cannot be
    // screened as it did. Among the readings of the first reads whose check
    // holds, most are true oligos; if most of those are not as the writer
    // would make them, this pool was not written so, and the check is left
    // alone.
    auto writtenBySeedRule = [&] {
        const bool primersKnown = header.forwardPrimerLength == static_cast<int>(forward_.size()) &&
                                  header.reversePrimerLength == static_cast<int>(closing_.size());
        if (!primersKnown || screen.PrimersBreakScreen()) return false;
        constexpr std::uint64_t kSampleReads = 16384;
        Decoder decoder(dataScrambler);
        std::vector<std::uint8_t> packed(stride);
        std::uint64_t checked = 0, written = 0;
        for (std::uint64_t r = 0; r < std::min(exactReads.reads, kSampleReads); ++r) {
            store.ReadAt(exactReads, r, packed.data());
            for (bool reversed : {false, true}) {
                const DecodedOligo d = decoder.Decode(packed.data(), reversed);
                if (!d.checkHolds || d.address >= total) continue;
                ++checked;
                written += AsWritten(dataWriter, dataScrambler.Layout(), reversed ? decoder.body.data() : packed.data(), d,
                                     decoder.payload.data());
            }
        }
        return 2 * written > checked;
    };
    const OligoEncoder* writer = writtenBySeedRule() ? &dataWriter : nullptr;
    // Reads most of which err somewhere are clustered instead; reads of
    // which many err keep the store for that, should the placing by
    // address fail.
    if (!byConsensus_) {
        constexpr std::uint64_t kSampleReads = 4096;
        Decoder decoder(dataScrambler);
        std::vector<std::uint8_t> packed(stride);
        const std::uint64_t sampled = std::min(exactReads.reads, kSampleReads);
        std::uint64_t holds = 0;
        for (std::uint64_t r = 0; r < sampled; ++r) {
            store.ReadAt(exactReads, r, packed.data());
            for (bool reversed : {false, true}) {
                const DecodedOligo d = decoder.Decode(packed.data(), reversed);
                if (d.checkHolds && d.address < total) {
                    ++holds;
                    break;
                }
            }
        }
        const double holding = sampled == 0 ? 0.0 : static_cast<double>(holds) / static_cast<double>(sampled);
        if (holding < kLeastShareByAddress) {
            wantsConsensus_ = true;
            result.outcome = RecoverOutcome::NotEnough;
            result.message = "too few reads hold their check";
            return result;
        }
        readsKept_ = holding < kShareReleasingReads;
    } else {
        readsKept_ = false;
    }

    const auto headerOligos = static_cast<std::uint32_t>(HeaderCopiesOf(found.version) * found.pieces);
    const AddressPlacing::Setup setup{store,  cores,      length,       headerReads,          headerOligos,
                                      dataScrambler, writer, readsKept_, byConsensus_, limits_.profileErrors};
    report.oligos.resize(static_cast<std::size_t>(total));
    AddressPlacing placing(setup, report);
    Begin(limits_, "filing");
    placing.FileReads();
    placing.ElectSeeds();
    placing.RescueLost();
    Begin(limits_, "voting");
    placing.VoteAddresses();
    RebuildAndAssemble(geometry, placing.oligoBytes, placing.have, placing.tentative, placing.misread, cores, limits_.onStage, result);
    return result;
}

RecoverResult Recovery::Finish() {
    intake_->Drain();
    if (byConsensus_) return DecodeByAddress();
    RecoverResult byAddress = DecodeByAddress();
    if (byAddress.outcome == RecoverOutcome::Recovered || byAddress.outcome == RecoverOutcome::TwoPools || !readsKept_) {
        return byAddress;
    }
    RecoverResult byConsensus = RecoverByConsensus();
    // Without clusters whose oligo is known, the reads' errors are those the vote by address saw.
    if (byConsensus.report.errors.reads == 0) byConsensus.report.errors = byAddress.report.errors;
    if (byConsensus.outcome == RecoverOutcome::Recovered || wantsConsensus_ || !byAddress.headerRead) return byConsensus;
    // Both refused: the refusal that names fewer oligos missing.
    if (byConsensus.headerRead && byConsensus.outcome == RecoverOutcome::NotEnough &&
        byConsensus.missing.size() < byAddress.missing.size()) {
        return byConsensus;
    }
    return byAddress;
}

namespace {

// The stored reads one at a time, the lengths most reads have first (so
// that the clusters' first reads are seldom trimmed or flanked ones).
class StoredReads {
public:
    template <typename ReadAt>
    StoredReads(std::map<int, LengthStore>& lengths, ReadAt readAt) {
        for (auto& [length, held] : lengths) {
            if (held.reads > 0) groups_.push_back({length, &held, 0});
        }
        std::stable_sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.store->reads > b.store->reads; });
        std::uint64_t first = 0;
        for (Group& group : groups_) {
            group.first = first;
            first += group.store->reads;
        }
        count_ = static_cast<std::size_t>(first);
        readAt_ = readAt;
    }
    recover::ReadAccess Access() const {
        return {[this] { return count_; },
                [this](std::size_t read, Letters& letters) {
                    const auto group = std::upper_bound(groups_.begin(), groups_.end(), read,
                                                        [](std::size_t r, const Group& g) { return r < g.first; }) - 1;
                    thread_local std::vector<std::uint8_t> packed;
                    packed.resize(group->store->stride);
                    readAt_(*group->store, read - group->first, packed.data());
                    letters.resize(static_cast<std::size_t>(group->length));
                    UnpackLetters(packed.data(), group->length, letters.data());
                }};
    }

private:
    struct Group {
        int length;
        LengthStore* store;
        std::uint64_t first;
    };
    std::vector<Group> groups_;
    std::size_t count_ = 0;
    std::function<void(LengthStore&, std::uint64_t, std::uint8_t*)> readAt_;
};

// What a consensus is once the header is known: a data oligo (its
// address), a header oligo, or neither.
struct OligoKind {
    bool data = false, header = false;
    bool backwards = false;  // it reads against the oligo as written
    std::uint32_t address = 0;
};

class OligoTeller {
public:
    // `lettersCarryPrimers`: the letters told are whole oligos, primers
    // included, rather than bodies with their primers already taken off.
    OligoTeller(const PoolHeader& header, const Letters& forward, const Letters& closing, bool lettersCarryPrimers = true)
        : data_(header.poolId, DataLayout(header.length, header.totalOligos)), header_(kHeaderKey, HeaderLayout(header.length)),
          screen_(header.screen, Primers{forward, closing}, header.length), total_(header.totalOligos), length_(header.length),
          forward_(lettersCarryPrimers ? forward.size() : 0), closing_(lettersCarryPrimers ? closing.size() : 0) {
        // The writer's choice of seed is a second check only where the
        // primers it screened with are those given here.
        if (header.forwardPrimerLength == static_cast<int>(forward.size()) && header.reversePrimerLength == static_cast<int>(closing.size()) &&
            !screen_.PrimersBreakScreen()) {
            writer_ = std::make_unique<OligoEncoder>(data_, screen_);
        }
    }
    // Whether letters of the oligo's length are a data oligo as its writer
    // made it (its check holding, and its seed the writer's choice): a
    // test strong enough for a read mended by one edit, tried every way.
    // False without the writer's rule unless the check has 16 bits or more.
    // The body of data oligo `address` as its writer made it from `payload`;
    // none without the writer's rule.
    Letters WrittenBody(std::uint32_t address, const std::uint8_t* payload) const {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(data_.Layout().bodyBytes()));
        if (!writer_ || !writer_->Encode(address, payload, packed.data())) return {};
        Letters body(static_cast<std::size_t>(length_));
        UnpackLetters(packed.data(), length_, body.data());
        return body;
    }
    bool WrittenData(const Letters& letters) const {
        if (letters.size() != OligoLength() || (!writer_ && data_.Layout().checkBits < 16)) return false;
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(data_.Layout().bodyBytes()));
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(data_.Layout().payloadBytes));
        for (int o = 0; o < 2; ++o) {
            Letters body = BodyIn(letters, o == 1);
            PackLetters(body.data(), length_, packed.data());
            const DecodedOligo d = recover::DecodeData(data_, writer_.get(), packed.data(), payload.data());
            if (d.checkHolds && d.address < total_) return true;
        }
        return false;
    }
    Letters BodyIn(const Letters& letters, bool backwards) const {
        const std::size_t skip = backwards ? closing_ : forward_;
        Letters body(letters.begin() + static_cast<std::ptrdiff_t>(skip), letters.begin() + static_cast<std::ptrdiff_t>(skip) + length_);
        if (backwards) ReverseComplement(body.data(), body.size());
        return body;
    }
    std::size_t OligoLength() const { return forward_ + static_cast<std::size_t>(length_) + closing_; }
    OligoKind KindOf(const Letters& letters) const {
        OligoKind kind;
        if (letters.size() != OligoLength()) return kind;
        Letters body(letters.begin() + static_cast<std::ptrdiff_t>(forward_), letters.begin() + static_cast<std::ptrdiff_t>(forward_) + length_);
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(data_.Layout().bodyBytes()));
        // Room for either payload: a pool of more oligos than header
        // addresses gives a payload byte of its data oligos to the tail.
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(std::max(data_.Layout().payloadBytes, header_.Layout().payloadBytes)));
        const std::uint32_t top = (std::uint32_t{1} << kHeaderAddressBits) - 1;
        for (int o = 0; o < 2; ++o) {
            if (o == 1) {
                // Backwards the primers swap ends.
                body.assign(letters.begin() + static_cast<std::ptrdiff_t>(closing_), letters.begin() + static_cast<std::ptrdiff_t>(closing_) + length_);
                ReverseComplement(body.data(), body.size());
            }
            PackLetters(body.data(), length_, packed.data());
            const DecodedOligo d = DecodeOligo(data_, packed.data(), payload.data());
            kind.backwards = o == 1;
            if (d.checkHolds && d.address < total_) {
                kind.data = true;
                kind.address = d.address;
                return kind;
            }
            const DecodedOligo h = DecodeOligo(header_, packed.data(), payload.data());
            if (h.checkHolds && top - h.address < HeaderAddressSpan(header_.Layout().payloadBytes)) {
                kind.header = true;
                return kind;
            }
        }
        return kind;
    }

private:
    Scrambler data_, header_;
    ScreenTest screen_;
    std::unique_ptr<OligoEncoder> writer_;
    std::uint64_t total_;
    int length_;
    std::size_t forward_, closing_;
};

}  // namespace

RecoverResult Recovery::RecoverThroughInnerCode(const recover::ReadAccess& primed, const recover::Cores& cores, bool knownToGather) {
    RecoverResult result;
    const recover::ReadAccess access = recover::WithoutPrimers(primed, forward_, closing_);
    // Reads that do not gather by oligo are a pool's own oligos, read once
    // each, or no pool's reads at all: one clustering and the nearest
    // length read the first, and keep what the second costs to a pass.
    const bool gathered = knownToGather || recover::ReadsGatherLikeAPool(access, &cores);
    // Reads of 10 % errors and more share few 15-mers: they are clustered
    // again by shorter ones, 10-mers, then 9-mers where those leave the file
    // short (at 15 % errors a 10-mer is free of them one time in five). The
    // many reads of a large pool share short k-mers by chance more often:
    // there 12-mers (the shorter merge clusters of different oligos: of
    // 12,000 oligos' reads at 10 % errors and 20x, 10-mer clusters decoded
    // 95.6 % of the oligos, 12-mer ones 98.7 %).
    const bool large = access.count() >= 200000;
    const std::vector<recover::ClusterShape> shapes =
        large ? std::vector<recover::ClusterShape>{{12, 5}} : std::vector<recover::ClusterShape>{{10, 4}, {9, 4}};
    for (const recover::ClusterShape& shape : shapes) {
        RecoverResult attempt = InnerCodeAttempt(access, recover::ClusterReads(access, shape, &cores), cores, gathered ? SIZE_MAX : 1);
        if (attempt.outcome == RecoverOutcome::Recovered) return attempt;
        if (attempt.headerRead && (!result.headerRead || attempt.missing.size() < result.missing.size())) result = attempt;
        if (!gathered) break;
    }
    return result;
}

RecoverResult Recovery::InnerCodeAttempt(const recover::ReadAccess& access, const recover::ReadClusters& clusters,
                                         const recover::Cores& cores, std::size_t lengthsToTry) {
    RecoverResult result;
    std::vector<int> lengths = recover::InnerPlainLengths(access, clusters);
    lengths.resize(std::min(lengths.size(), lengthsToTry));
    for (const int plainLength : lengths) {
        // The plain bodies go in as reads without primers, twice where
        // several reads made them (as sure as two reads that agree).
        auto decode = [&](std::initializer_list<const recover::InnerBodies*> sets) {
            Recovery plain("", "", limits_);
            plain.byConsensus_ = true;
            for (const recover::InnerBodies* made : sets) {
                for (std::size_t c = 0; c < made->bodies.size(); ++c) {
                    if (made->bodies[c].empty()) continue;
                    const std::string text = TextOf(made->bodies[c].data(), made->bodies[c].size());
                    for (std::uint32_t copy = 0; copy < std::min<std::uint32_t>(made->reads[c], 2); ++copy) plain.AddRead(text);
                }
            }
            return plain.Finish();
        };
        recover::InnerBodies bodies = recover::DecodeInnerBodies(access, clusters, plainLength, cores);
        recover::InnerBodies regathered;
        result = decode({&bodies});
        if (!result.headerRead || result.header.profile != kProfileNanopore) continue;
        // The header known, the clusters whose bodies fail their check are
        // searched again with a wider beam.
        const Scrambler data(result.header.poolId, DataLayout(plainLength, result.header.totalOligos));
        const Scrambler header(kHeaderKey, HeaderLayout(plainLength));
        // What a plain body is: a data oligo (its address), a header oligo,
        // or neither. The payload holds either kind's (a header payload may
        // be a byte longer than the data's).
        struct BodyKind {
            bool data = false, header = false;
            std::uint32_t address = 0;
        };
        const auto kindOf = [&](const Letters& body) {
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(data.Layout().bodyBytes()));
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(std::max(data.Layout().payloadBytes, header.Layout().payloadBytes)));
            PackLetters(body.data(), plainLength, packed.data());
            const DecodedOligo d = DecodeOligo(data, packed.data(), payload.data());
            if (d.checkHolds && d.address < result.header.totalOligos) return BodyKind{true, false, d.address};
            return BodyKind{false, DecodeOligo(header, packed.data(), payload.data()).checkHolds, 0};
        };
        const recover::PlainBodyTest holds = [&](const Letters& body) {
            const BodyKind kind = kindOf(body);
            return kind.data || kind.header;
        };
        if (result.outcome != RecoverOutcome::Recovered) {
            recover::WidenInnerBodies(bodies, access, clusters, plainLength, cores, holds);
            result = decode({&bodies});
        }
        if (result.outcome != RecoverOutcome::Recovered && result.headerRead && result.header.profile == kProfileNanopore) {
            regathered = recover::RegatheredBodies(access, clusters, bodies, plainLength, cores, holds);
            result = decode({&bodies, &regathered});
        }
        // The counts of the report in reads, not bodies.
        RecoverReport& report = result.report;
        report.readsRead = report_.readsRead;
        report.rejectedLetters = report_.rejectedLetters;
        report.rejectedLength = report_.rejectedLength;
        // Each body that holds counts its cluster's reads, under the oligo
        // it gave or as header reads.
        report.readsUsed = report.headerReads = 0;
        for (OligoState& state : report.oligos) state.reads = 0;
        for (const recover::InnerBodies* made : {&bodies, &regathered}) {
            for (std::size_t c = 0; c < made->bodies.size(); ++c) {
                if (made->bodies[c].empty()) continue;
                const BodyKind kind = kindOf(made->bodies[c]);
                if (!kind.data && !kind.header) continue;
                report.readsUsed += made->reads[c];
                if (kind.header) report.headerReads += made->reads[c];
                if (kind.data && kind.address < report.oligos.size()) report.oligos[kind.address].reads += made->reads[c];
            }
        }
        report.rejectedCheck = report.readsRead - std::min(report.readsRead, report.readsUsed + report.rejectedLetters + report.rejectedLength);
        if (limits_.profileErrors) {
            std::vector<recover::ClusterOligo> oligos = recover::InnerClusterOligos(bodies.bodies, holds);
            if (result.outcome == RecoverOutcome::Recovered) {
                const auto rebuilt = recover::RebuiltInnerOligos(result.header, forward_, closing_, result.file.payloads_.data(), report.oligos);
                recover::MatchRebuiltByReads(access, clusters, rebuilt, oligos, cores);
            }
            report.errors = recover::ProfileOfClusters(access, clusters, oligos, {0, static_cast<std::size_t>(PhysicalLength(plainLength))}, cores);
        }
        break;
    }
    return result;
}

RecoverResult Recovery::RecoverByConsensus() {
    const recover::Cores cores(limits_.threads);
    Store& store = *store_;
    const StoredReads stored(store.lengths, [&store](LengthStore& held, std::uint64_t index, std::uint8_t* packed) {
        store.ReadAt(held, index, packed);
    });
    const recover::ReadAccess access = stored.Access();
    store.MoveAllToFileIfSpilling();
    // Reads of a nanopore-profile pool hold no plain header: the plain
    // clustering and consensus would run to the end only to find none.
    // Where a sample says so, the inner code goes first; should it find no
    // header either, the plain path runs as it would have.
    const bool innerFirst = recover::ReadsLookInnerCoded(recover::WithoutPrimers(access, forward_, closing_), cores);
    if (innerFirst) {
        RecoverResult inner = RecoverThroughInnerCode(access, cores, true);
        if (inner.headerRead) {
            store.lengths.clear();
            readsKept_ = false;
            return inner;
        }
    }
    Begin(limits_, "clustering");
    recover::ReadClusters clusters = recover::ClusterReads(access, {}, &cores);
    Begin(limits_, "consensus");
    std::vector<recover::ClusterConsensus> consensus = recover::ConsensusOfEach(access, clusters, cores);
    recover::JoinAlikeClusters(access, clusters, consensus, cores);
    // Which read is in which cluster matters from here on only to the error
    // profile: without it, the memory goes to the decoding.
    if (!limits_.profileErrors) recover::ReadClusters().Swap(clusters);
    // Each consensus goes in as a read, twice where several reads made it
    // (so that it is as sure as two reads that agree). (A consensus mended
    // by turning its narrow calls passes its check by chance one try in
    // many; going in once, as a guess, it made too many oligos of flanked
    // reads tentative for the codewords: the codewords' own check of every
    // line that has a position to spare is what finds the wrong ones.)
    // But the one edit that makes one read or two an oligo goes in once,
    // a guess: with the short check of a large pool it is one of several
    // hundred strings tried, and taken as sure it spread its errors (one
    // edit of the reads of a 10 MiB pool at 4x made 550 of the 657 wrong
    // oligos the vote called settled).
    // A cluster's letters: its consensus as mended (below), else as voted.
    std::vector<Letters> fixed(consensus.size());
    std::vector<char> mendedOnce(consensus.size(), 0);  // fixed by one edit: goes in once
    auto lettersOf = [&](std::size_t c) { return fixed[c].empty() ? consensus[c].Unpacked() : fixed[c]; };
    auto decode = [&] {
        Recovery inner(forwardText_, reverseText_, limits_);
        inner.byConsensus_ = true;
        for (std::size_t c = 0; c < consensus.size(); ++c) {
            const Letters letters = lettersOf(c);
            const std::string text = TextOf(letters.data(), letters.size());
            const std::uint32_t copies = mendedOnce[c] ? 1 : std::min<std::uint32_t>(consensus[c].reads, 2);
            for (std::uint32_t copy = 0; copy < copies; ++copy) inner.AddRead(text);
        }
        return inner.Finish();
    };
    RecoverResult result = decode();
    if (!result.headerRead) {
        // No plain header among the consensus letters: the pool may be of
        // the nanopore profile, whose bodies only the inner code reads.
        RecoverResult inner = innerFirst ? RecoverResult{} : RecoverThroughInnerCode(access, cores);
        store.lengths.clear();
        readsKept_ = false;
        return inner.headerRead ? inner : result;
    }
    if (!limits_.profileErrors) store.lengths.clear();  // else once the reads are profiled
    readsKept_ = false;
    // The header known: each consensus made an oligo of the pool's length
    // where its doubts allow, and read again.
    // The store took the primers off every read it could (PrepareRead), so the
    // consensus letters are bodies.
    const OligoTeller teller(result.header, forward_, closing_, false);
    // Letter strings tried per consensus: a wrong one passes the check once
    // in 64 tries or less (the codewords find it, or the digest refuses it).
    const int checkBits = DataLayout(result.header.length, result.header.totalOligos).checkBits;
    const std::uint64_t mostTries = std::uint64_t{1} << std::clamp(checkBits - 6, 2, 12);
    cores.ForEach(consensus.size(), [&](std::size_t c) {
        const Letters voted = consensus[c].Unpacked();
        const auto body = recover::BodyOf(
            consensus[c], teller.OligoLength(),
            [&](const Letters& l) {
                const OligoKind kind = teller.KindOf(l);
                return kind.data || kind.header;
            },
            mostTries);
        if (body && *body != voted) {
            fixed[c] = *body;
        } else if (!body && consensus[c].reads <= 2) {
            // A read alone (or two that disagree): the one edit of it that
            // makes an oligo as its writer made it, when exactly one does.
            const auto mended = recover::OneEditFrom(voted, teller.OligoLength(),
                                                     [&](const Letters& l) { return teller.WrittenData(l); });
            if (mended) {
                fixed[c] = *mended;
                mendedOnce[c] = 1;
            }
        }
    });
    const bool anyFixed = std::any_of(fixed.begin(), fixed.end(), [](const Letters& l) { return !l.empty(); });
    // The doubts are spent; the letters are read again below.
    for (recover::ClusterConsensus& c : consensus) std::vector<recover::Doubt>().swap(c.doubts);
    if (result.outcome != RecoverOutcome::Recovered && anyFixed) result = decode();
    // The counts of the report in reads, not consensus letters.
    RecoverReport& report = result.report;
    report.readsRead = report_.readsRead;
    report.rejectedLetters = report_.rejectedLetters;
    report.rejectedLength = report_.rejectedLength;
    report.readsUsed = report.headerReads = 0;
    for (OligoState& state : report.oligos) state.reads = 0;
    std::vector<recover::ClusterOligo> oligos(limits_.profileErrors ? consensus.size() : 0);
    for (std::size_t c = 0; c < consensus.size(); ++c) {
        const Letters letters = lettersOf(c);
        const OligoKind kind = teller.KindOf(letters);
        if (!kind.data && !kind.header) continue;
        if (!oligos.empty()) oligos[c] = recover::PlainClusterOligo(forward_, teller.BodyIn(letters, kind.backwards), closing_, kind.backwards);
        report.readsUsed += consensus[c].reads;
        if (kind.header) report.headerReads += consensus[c].reads;
        if (kind.data && kind.address < report.oligos.size()) report.oligos[kind.address].reads += consensus[c].reads;
    }
    report.rejectedCheck = report.readsRead - report.readsUsed - report.rejectedLetters - report.rejectedLength;
    if (!oligos.empty()) {
        // The file had, the oligos the codewords rebuilt are known too.
        std::vector<Letters> rebuilt;
        const auto p = static_cast<std::size_t>(DataLayout(result.header.length, result.header.totalOligos).payloadBytes);
        for (std::uint32_t a = 0; result.outcome == RecoverOutcome::Recovered && a < report.oligos.size(); ++a) {
            const Letters body = report.oligos[a].state == kOligoRebuilt ? teller.WrittenBody(a, result.file.payloads_.data() + a * p) : Letters{};
            if (!body.empty()) rebuilt.push_back(recover::PlainClusterOligo(forward_, body, closing_, false).letters);
        }
        recover::MatchRebuilt(consensus, rebuilt, oligos, cores);
        report.errors = recover::ProfileOfClusters(access, clusters, oligos, {forward_.size(), static_cast<std::size_t>(result.header.length)}, cores);
        store.lengths.clear();
    }
    return result;
}

}  // namespace quenlix::pool
