#include "pool/PoolWriter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <xxhash.h>

#include "pool/Digest.h"
#include "pool/ErasureCode.h"

namespace quenlix::pool {

namespace {

constexpr std::size_t kOligosPerChunk = 512;
constexpr std::size_t kStripesPerRound = 4;  // about 1 MB of file per round at length 150 (two rounds in memory)

// The four letters of each packed byte.
std::array<std::array<char, 4>, 256> MakeByteLetters() {
    std::array<std::array<char, 4>, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int i = 0; i < 4; ++i) table[static_cast<std::size_t>(byte)][static_cast<std::size_t>(i)] = LetterOf(static_cast<std::uint8_t>(byte >> (6 - 2 * i)));
    }
    return table;
}
const std::array<std::array<char, 4>, 256> kByteLetters = MakeByteLetters();

struct OligoText {
    std::string stem;
    std::string forward;   // primer text before the body
    std::string closing;   // reverse complement of the reverse primer
    PoolTextFormat format;
    int length;
    int primerGc = 0;
};

// The most bytes one oligo's text takes, its figures in an order sheet
// aside.
std::size_t OligoTextBound(const OligoText& text) {
    return text.stem.size() + 24 + text.forward.size() + (static_cast<std::size_t>(text.length) + 3) / 4 * 4 + text.closing.size() + 2;
}

// One oligo's text, put together in `scratch` (OligoTextBound bytes) and
// appended to `out` at once.
void AppendOligo(const OligoText& text, std::uint64_t index, const std::uint8_t* body, char* scratch, std::string& out) {
    char* at = scratch;
    auto put = [&at](const std::string& part) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    };
    if (text.format != PoolTextFormat::Lines) {
        if (text.format == PoolTextFormat::Fasta) *at++ = '>';
        put(text.stem);
        *at++ = '_';
        at = std::to_chars(at, at + 20, index).ptr;
        *at++ = text.format == PoolTextFormat::Fasta ? '\n' : '\t';
    }
    put(text.forward);
    char* const bodyStart = at;
    const auto length = static_cast<std::size_t>(text.length);
    for (std::size_t i = 0; i < (length + 3) / 4; ++i) std::memcpy(bodyStart + 4 * i, kByteLetters[body[i]].data(), 4);
    at = bodyStart + length;
    put(text.closing);
    if (text.format == PoolTextFormat::Tsv) {
        int gc = text.primerGc;
        for (std::size_t i = 0; i < length; ++i) gc += bodyStart[i] == 'G' || bodyStart[i] == 'C';
        const std::size_t total = text.forward.size() + static_cast<std::size_t>(text.length) + text.closing.size();
        char figures[48];
        std::snprintf(figures, sizeof figures, "\t%zu\t%.1f", total, 100.0 * gc / static_cast<double>(total));
        out.append(scratch, static_cast<std::size_t>(at - scratch));
        out += figures;
        out += '\n';
        return;
    }
    *at++ = '\n';
    out.append(scratch, static_cast<std::size_t>(at - scratch));
}

// The pool identifier: a hash of the file's content (XXH3, fast enough
// that this first reading costs little) and of the parameters, so that
// the same file pooled alike gives the same pool, and other files or
// parameters other pools.
std::uint64_t PoolIdOf(std::uint64_t fingerprint, const PoolOptions& options, const std::string& name) {
    Sha256 sha;
    sha.Update(&fingerprint, sizeof fingerprint);
    const int numbers[] = {options.length, options.redundancyPercent, options.screen.gcLowPercent,
                           options.screen.gcHighPercent, options.screen.maxRun};
    sha.Update(numbers, sizeof numbers);
    sha.Update(options.forwardPrimer.data(), options.forwardPrimer.size());
    sha.Update(",", 1);
    sha.Update(options.reversePrimer.data(), options.reversePrimer.size());
    sha.Update(name.data(), name.size());
    const Sha256Digest id = sha.Final();
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | id[static_cast<std::size_t>(i)];
    return value == kHeaderKey ? 1 : value;
}

std::uint64_t FingerprintOf(PoolSource& source, std::uint64_t expectedSize) {
    // Freed also when a read throws.
    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> owned(XXH3_createState(), XXH3_freeState);
    if (owned == nullptr) throw std::bad_alloc();
    XXH3_state_t* state = owned.get();
    XXH3_64bits_reset(state);
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = source.Read(buffer.data(), buffer.size());
        if (got == 0) break;
        XXH3_64bits_update(state, buffer.data(), got);
        total += got;
    }
    const std::uint64_t fingerprint = XXH3_64bits_digest(state);
    if (total != expectedSize) throw PoolError("the file changed its size while it was read");
    return fingerprint;
}

// Encodes oligos [first, last) of a job list on one thread.
struct OligoJob {
    std::uint32_t address;
    const std::uint8_t* payload;
};

void EncodeRange(const OligoEncoder& encoder, const Scrambler& scrambler, const OligoText& text,
                 const std::vector<OligoJob>& jobs, std::size_t first, std::size_t last, std::uint64_t firstIndex,
                 std::string& out, bool& failed) {
    std::vector<std::uint8_t> body(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
    std::vector<char> scratch(OligoTextBound(text));
    for (std::size_t i = first; i < last; ++i) {
        if (!encoder.Encode(jobs[i].address, jobs[i].payload, body.data())) {
            failed = true;
            return;
        }
        AppendOligo(text, firstIndex + i, body.data(), scratch.data(), out);
    }
}

// The stripe as rows of positions, `P` bytes each: the data in place
// (`data`, zero-padded to whole payloads), then every data row's redundancy, then the
// column row, down every position, redundancy included.
void EncodeStripe(const Stripe& stripe, const std::uint8_t* data, int payloadBytes, ErasureCode& code,
                  std::vector<std::uint8_t>& bytes) {
    const auto p = static_cast<std::size_t>(payloadBytes);
    const std::size_t rowLength = stripe.rowLength();
    bytes.assign(stripe.allRows() * rowLength * p, 0);
    auto at = [&](std::uint32_t row, std::uint32_t position) { return bytes.data() + (row * rowLength + position) * p; };
    for (std::uint32_t j = 0; j < stripe.dataCount; ++j) {
        std::memcpy(at(j % stripe.rows, j / stripe.rows), data + j * p, p);
    }
    std::vector<std::uint8_t*> sources, outputs;
    for (std::uint32_t row = 0; row < stripe.rows; ++row) {
        sources.clear();
        outputs.clear();
        for (std::uint32_t position = 0; position < rowLength; ++position) {
            (position < stripe.rowData ? sources : outputs).push_back(at(row, position));
        }
        code.Encode(static_cast<int>(stripe.rowData), static_cast<int>(stripe.rowParity), payloadBytes, sources.data(), outputs.data());
    }
    for (std::uint32_t position = 0; position < rowLength && stripe.columnParity > 0; ++position) {
        sources.clear();
        outputs.clear();
        for (std::uint32_t row = 0; row < stripe.allRows(); ++row) (row < stripe.rows ? sources : outputs).push_back(at(row, position));
        code.Encode(static_cast<int>(stripe.rows), static_cast<int>(stripe.columnParity), payloadBytes, sources.data(), outputs.data());
    }
}

}  // namespace

std::string OligoNameStem(const std::string& fileName) {
    std::string stem = fileName.empty() ? std::string("pool") : fileName;
    for (char& c : stem) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return stem;
}

void CheckPoolOptions(const PoolOptions& options) {
    if (options.length < kMinLength || options.length > kMaxLength) {
        throw PoolError("--length must be " + std::to_string(kMinLength) + " to " + std::to_string(kMaxLength));
    }
    if (options.redundancyPercent < 0 || options.redundancyPercent > 200) {
        throw PoolError("--redundancy must be 0 to 200 (percent)");
    }
    const Screen& s = options.screen;
    if (s.gcLowPercent < 0 || s.gcHighPercent > 100 || s.gcLowPercent > s.gcHighPercent) {
        throw PoolError("--gc must be LO-HI with 0 <= LO <= HI <= 100");
    }
    if (s.gcHighPercent - s.gcLowPercent < 10 || s.gcLowPercent > 45 || s.gcHighPercent < 55) {
        throw PoolError("--gc must allow at least 45-55 %: narrower ranges leave too few oligos to choose from");
    }
    // Runs of two at most leave too few of the 256 scramblings passing.
    if (s.maxRun < 3) throw PoolError("--max-run must be at least 3 for a pool");
    Primers primers;
    try {
        primers = MakePrimers(options.forwardPrimer, options.reversePrimer);
    } catch (const std::invalid_argument& error) {
        throw PoolError(std::string("--primers: ") + error.what());
    }
    if (primers.forward.size() > 255 || primers.reverseComplementOfReverse.size() > 255) {
        throw PoolError("--primers: a primer has at most 255 letters");
    }
    if (ScreenTest(s, primers, options.length).PrimersBreakScreen()) {
        throw PoolError("--primers: a primer holds a run longer than --max-run, so no oligo could pass");
    }
}

PoolSummary WritePool(PoolSource& source, const std::string& name, const PoolOptions& options,
                      const std::function<void(const char*, std::size_t)>& write) {
    CheckPoolOptions(options);
    const Primers primers = MakePrimers(options.forwardPrimer, options.reversePrimer);
    const ScreenTest screen(options.screen, primers, options.length);
    const int payloadBytes = PayloadBytesFor(options.length);

    const std::uint64_t fileBytes = source.Size();
    const std::uint64_t fingerprint = FingerprintOf(source, fileBytes);
    const PoolGeometry geometry(fileBytes, payloadBytes, options.redundancyPercent);
    if (geometry.TotalOligos() > (std::uint64_t{1} << kHeaderAddressBits)) {
        throw PoolError("the file needs more than 4194304 oligos at length " + std::to_string(options.length) +
                        "; choose a greater --length");
    }

    PoolHeader header;
    header.length = options.length;
    header.redundancyPercent = options.redundancyPercent;
    header.screen = options.screen;
    header.fileBytes = fileBytes;
    header.totalOligos = geometry.TotalOligos();
    header.addressBits = DataLayout(options.length, geometry.TotalOligos()).addressBits;
    header.forwardPrimerLength = static_cast<int>(primers.forward.size());
    header.reversePrimerLength = static_cast<int>(primers.reverseComplementOfReverse.size());
    header.name = name.substr(0, 255);
    header.poolId = PoolIdOf(fingerprint, options, header.name);

    OligoText text;
    text.stem = OligoNameStem(name);
    text.forward = TextOf(primers.forward.data(), primers.forward.size());
    text.closing = TextOf(primers.reverseComplementOfReverse.data(), primers.reverseComplementOfReverse.size());
    text.format = options.format;
    text.length = options.length;
    for (char c : text.forward + text.closing) text.primerGc += c == 'G' || c == 'C';
    if (options.format == PoolTextFormat::Tsv) {
        const std::string titles = "name\tsequence\tlength\tgc_percent\n";
        write(titles.data(), titles.size());
    }

    const int threads = options.threads > 0 ? options.threads
                                            : static_cast<int>(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
    // The oligos go to the workers in chunks, taken in turn from a shared
    // counter, so that a worker slowed down (by the thread that prepares
    // the next round, or by other programs) holds up no one; each chunk has
    // its own text, written in order. The texts are kept from round to
    // round, so that each round writes into memory already mapped.
    std::vector<std::string> outs;
    auto encodeAll = [&](const Scrambler& scrambler, const std::vector<OligoJob>& jobs, std::uint64_t firstIndex) {
        const OligoEncoder encoder(scrambler, screen);
        const std::size_t chunks = (jobs.size() + kOligosPerChunk - 1) / kOligosPerChunk;
        if (outs.size() < chunks) outs.resize(chunks);
        std::vector<char> failed(chunks, 0);
        std::atomic<std::size_t> nextChunk{0};
        auto work = [&] {
            for (std::size_t chunk; (chunk = nextChunk.fetch_add(1)) < chunks;) {
                const std::size_t first = chunk * kOligosPerChunk;
                const std::size_t last = std::min(jobs.size(), first + kOligosPerChunk);
                outs[chunk].clear();
                outs[chunk].reserve((last - first) * (static_cast<std::size_t>(options.length) + 64));
                bool bad = false;
                EncodeRange(encoder, scrambler, text, jobs, first, last, firstIndex, outs[chunk], bad);
                failed[chunk] = bad;
            }
        };
        const std::size_t helpers = std::min<std::size_t>(static_cast<std::size_t>(threads), chunks) - (chunks > 0);
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < helpers; ++i) workers.emplace_back(work);
        work();
        for (std::thread& worker : workers) worker.join();
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            if (failed[chunk]) throw PoolError("an oligo met the screen under none of the 256 scramblings");
            write(outs[chunk].data(), outs[chunk].size());
        }
    };

    // The stripes, a round of them at a time, in address order. While the
    // workers screen the oligos of one round, another thread reads the
    // next round, takes its digest and codes its stripes, into the other
    // of two round buffers.
    const Scrambler dataScrambler(header.poolId, DataLayout(options.length, geometry.TotalOligos()));
    source.Rewind();
    ErasureCode code;
    Sha256 sha;
    const auto p = static_cast<std::size_t>(payloadBytes);
    struct Round {
        std::vector<std::uint8_t> data;
        std::vector<std::vector<std::uint8_t>> stripes = std::vector<std::vector<std::uint8_t>>(kStripesPerRound);
        std::vector<OligoJob> jobs;
    };
    std::array<Round, 2> rounds;
    std::uint64_t bytesLeft = fileBytes;
    auto prepare = [&](std::size_t round, Round& next) {
        next.jobs.clear();
        const std::size_t roundEnd = std::min(geometry.StripeCount(), round + kStripesPerRound);
        std::uint64_t roundData = 0;
        for (std::size_t s = round; s < roundEnd; ++s) roundData += geometry.StripeAt(s).dataCount;
        next.data.assign(roundData * p, 0);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytesLeft, roundData * p));
        if (source.Read(next.data.data(), want) != want) throw PoolError("the file changed its size while it was read");
        bytesLeft -= want;
        sha.Update(next.data.data(), want);
        const std::uint8_t* data = next.data.data();
        for (std::size_t s = round; s < roundEnd; ++s) {
            const Stripe& stripe = geometry.StripeAt(s);
            std::vector<std::uint8_t>& bytes = next.stripes[s - round];
            EncodeStripe(stripe, data, payloadBytes, code, bytes);
            data += stripe.dataCount * p;
            std::vector<const std::uint8_t*> byAddress(stripe.oligoCount);
            for (std::uint32_t row = 0; row < stripe.allRows(); ++row) {
                for (std::uint32_t position = 0; position < stripe.rowLength(); ++position) {
                    const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
                    if (address != kVirtual) byAddress[address - stripe.baseAddress] = bytes.data() + (row * stripe.rowLength() + position) * p;
                }
            }
            for (std::uint32_t i = 0; i < stripe.oligoCount; ++i) next.jobs.push_back({stripe.baseAddress + i, byAddress[i]});
        }
    };
    const std::size_t roundCount = (geometry.StripeCount() + kStripesPerRound - 1) / kStripesPerRound;
    if (roundCount > 0) prepare(0, rounds[0]);
    for (std::size_t r = 0; r < roundCount; ++r) {
        std::exception_ptr nextFailed;
        std::thread next;
        if (r + 1 < roundCount) {
            next = std::thread([&, r] {
                try {
                    prepare((r + 1) * kStripesPerRound, rounds[(r + 1) % 2]);
                } catch (...) {
                    nextFailed = std::current_exception();
                }
            });
        }
        try {
            encodeAll(dataScrambler, rounds[r % 2].jobs, geometry.StripeAt(r * kStripesPerRound).baseAddress);
        } catch (...) {
            if (next.joinable()) next.join();
            throw;
        }
        if (next.joinable()) next.join();
        if (nextFailed) std::rethrow_exception(nextFailed);
    }
    // The last round's buffer doubles as the probe for bytes beyond the size.
    std::vector<std::uint8_t>& lastData = rounds[roundCount > 0 ? (roundCount - 1) % 2 : 0].data;
    if (source.Read(lastData.data(), lastData.empty() ? 0 : 1) != 0) throw PoolError("the file changed its size while it was read");
    header.digest = sha.Final();

    // Then the header oligos, every copy of every piece, after the data.
    std::vector<std::uint8_t> headerBytes = SerializeHeader(header);
    const int headerOligos = HeaderOligoCount(headerBytes.size(), payloadBytes);
    headerBytes.resize(static_cast<std::size_t>(headerOligos * payloadBytes), 0);
    const Scrambler headerScrambler(kHeaderKey, HeaderLayout(options.length));
    std::vector<OligoJob> jobs;
    for (int copy = 0; copy < kHeaderCopies; ++copy) {
        for (int j = 0; j < headerOligos; ++j) {
            jobs.push_back({HeaderAddress(headerOligos, j, copy), headerBytes.data() + j * payloadBytes});
        }
    }
    encodeAll(headerScrambler, jobs, geometry.TotalOligos());

    PoolSummary summary;
    summary.fileBytes = fileBytes;
    summary.dataOligos = geometry.DataOligos();
    summary.redundancyOligos = geometry.TotalOligos() - geometry.DataOligos();
    summary.headerOligos = jobs.size();
    summary.poolId = header.poolId;
    summary.bitsPerLetter = BitsPerLetter(fileBytes, summary.oligos(), options.length);
    return summary;
}

}  // namespace quenlix::pool
