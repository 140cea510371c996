#include "pool/PoolWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "pool/Digest.h"
#include "pool/ErasureCode.h"

namespace quenlix::pool {

namespace {

constexpr std::size_t kStripesPerRound = 8;  // about 2 MB of file per round at length 150

struct OligoText {
    std::string stem;
    std::string forward;   // primer text before the body
    std::string closing;   // reverse complement of the reverse primer
    PoolTextFormat format;
    int length;
    int primerGc = 0;
};

void AppendOligo(const OligoText& text, std::uint64_t index, const std::uint8_t* body, std::string& out) {
    if (text.format == PoolTextFormat::Fasta) {
        out += '>';
        out += text.stem;
        out += '_';
        out += std::to_string(index);
        out += '\n';
    } else if (text.format == PoolTextFormat::Tsv) {
        out += text.stem;
        out += '_';
        out += std::to_string(index);
        out += '\t';
    }
    out += text.forward;
    const std::size_t bodyStart = out.size();
    out.resize(bodyStart + static_cast<std::size_t>(text.length));
    int gc = text.primerGc;
    for (int i = 0; i < text.length; ++i) {
        const int value = (body[i >> 2] >> (6 - 2 * (i & 3))) & 3;
        out[bodyStart + static_cast<std::size_t>(i)] = LetterOf(static_cast<std::uint8_t>(value));
        gc += value == 0 || value == 3;
    }
    out += text.closing;
    if (text.format == PoolTextFormat::Tsv) {
        const std::size_t total = text.forward.size() + static_cast<std::size_t>(text.length) + text.closing.size();
        char figures[48];
        std::snprintf(figures, sizeof figures, "\t%zu\t%.1f", total, 100.0 * gc / static_cast<double>(total));
        out += figures;
    }
    out += '\n';
}

std::uint64_t PoolIdOf(const Sha256Digest& digest, const PoolOptions& options, const std::string& name) {
    Sha256 sha;
    sha.Update(digest.data(), digest.size());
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

Sha256Digest DigestOf(PoolSource& source, std::uint64_t expectedSize) {
    Sha256 sha;
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = source.Read(buffer.data(), buffer.size());
        if (got == 0) break;
        sha.Update(buffer.data(), got);
        total += got;
    }
    if (total != expectedSize) throw PoolError("the file changed its size while it was read");
    return sha.Final();
}

// Encodes oligos [first, last) of a job list on one thread.
struct OligoJob {
    std::uint32_t address;
    const std::uint8_t* payload;
};

void EncodeRange(const Scrambler& scrambler, const ScreenTest& screen, const OligoText& text,
                 const std::vector<OligoJob>& jobs, std::size_t first, std::size_t last, std::uint64_t firstIndex,
                 std::string& out, bool& failed) {
    std::vector<std::uint8_t> body(static_cast<std::size_t>(scrambler.Layout().bodyBytes()));
    for (std::size_t i = first; i < last; ++i) {
        if (!EncodeOligo(scrambler, screen, jobs[i].address, jobs[i].payload, body.data())) {
            failed = true;
            return;
        }
        AppendOligo(text, firstIndex + i, body.data(), out);
    }
}

// The stripe as rows of positions, `P` bytes each: the data in place (the
// file's next `want` bytes), then every data row's redundancy, then the
// column row, down every position, redundancy included.
void EncodeStripe(const Stripe& stripe, PoolSource& source, std::size_t want, int payloadBytes, ErasureCode& code,
                  std::vector<std::uint8_t>& bytes) {
    const auto p = static_cast<std::size_t>(payloadBytes);
    const std::size_t rowLength = stripe.rowLength();
    bytes.assign(stripe.allRows() * rowLength * p, 0);
    std::vector<std::uint8_t> data(stripe.dataCount * p, 0);
    if (source.Read(data.data(), want) != want) throw PoolError("the file changed its size while it was read");
    auto at = [&](std::uint32_t row, std::uint32_t position) { return bytes.data() + (row * rowLength + position) * p; };
    for (std::uint32_t j = 0; j < stripe.dataCount; ++j) {
        std::memcpy(at(j % stripe.rows, j / stripe.rows), data.data() + j * p, p);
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
    const Sha256Digest digest = DigestOf(source, fileBytes);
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
    header.digest = digest;
    header.forwardPrimerLength = static_cast<int>(primers.forward.size());
    header.reversePrimerLength = static_cast<int>(primers.reverseComplementOfReverse.size());
    header.name = name.substr(0, 255);
    header.poolId = PoolIdOf(digest, options, header.name);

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
    auto encodeAll = [&](const Scrambler& scrambler, const std::vector<OligoJob>& jobs, std::uint64_t firstIndex) {
        const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(threads), std::max<std::size_t>(1, jobs.size() / 256));
        std::vector<std::string> outs(parts);
        std::vector<char> failed(parts, 0);
        std::vector<std::thread> workers;
        for (std::size_t p = 0; p < parts; ++p) {
            const std::size_t first = jobs.size() * p / parts;
            const std::size_t last = jobs.size() * (p + 1) / parts;
            outs[p].reserve((last - first) * (static_cast<std::size_t>(options.length) + 64));
            auto work = [&, p, first, last] {
                bool bad = false;
                EncodeRange(scrambler, screen, text, jobs, first, last, firstIndex, outs[p], bad);
                failed[p] = bad;
            };
            if (p + 1 == parts) work(); else workers.emplace_back(work);
        }
        for (std::thread& worker : workers) worker.join();
        for (std::size_t p = 0; p < parts; ++p) {
            if (failed[p]) throw PoolError("an oligo met the screen under none of the 256 scramblings");
            write(outs[p].data(), outs[p].size());
        }
    };

    // Header oligos first, every copy of every piece.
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
    encodeAll(headerScrambler, jobs, 0);
    const std::uint64_t headerCount = jobs.size();

    // Then the stripes, a round of them at a time, in address order.
    const Scrambler dataScrambler(header.poolId, DataLayout(options.length, geometry.TotalOligos()));
    source.Rewind();
    ErasureCode code;
    const auto p = static_cast<std::size_t>(payloadBytes);
    std::vector<std::vector<std::uint8_t>> stripeBytes(kStripesPerRound);
    std::uint64_t bytesLeft = fileBytes;
    for (std::size_t round = 0; round < geometry.StripeCount(); round += kStripesPerRound) {
        jobs.clear();
        const std::size_t roundEnd = std::min(geometry.StripeCount(), round + kStripesPerRound);
        for (std::size_t s = round; s < roundEnd; ++s) {
            const Stripe& stripe = geometry.StripeAt(s);
            std::vector<std::uint8_t>& bytes = stripeBytes[s - round];
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytesLeft, stripe.dataCount * p));
            EncodeStripe(stripe, source, want, payloadBytes, code, bytes);
            bytesLeft -= want;
            std::vector<const std::uint8_t*> byAddress(stripe.oligoCount);
            for (std::uint32_t row = 0; row < stripe.allRows(); ++row) {
                for (std::uint32_t position = 0; position < stripe.rowLength(); ++position) {
                    const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
                    if (address != kVirtual) byAddress[address - stripe.baseAddress] = bytes.data() + (row * stripe.rowLength() + position) * p;
                }
            }
            for (std::uint32_t i = 0; i < stripe.oligoCount; ++i) jobs.push_back({stripe.baseAddress + i, byAddress[i]});
        }
        encodeAll(dataScrambler, jobs, headerCount + geometry.StripeAt(round).baseAddress);
    }

    PoolSummary summary;
    summary.fileBytes = fileBytes;
    summary.dataOligos = geometry.DataOligos();
    summary.redundancyOligos = geometry.TotalOligos() - geometry.DataOligos();
    summary.headerOligos = headerCount;
    summary.poolId = header.poolId;
    summary.bitsPerLetter = BitsPerLetter(fileBytes, summary.oligos(), options.length);
    return summary;
}

}  // namespace quenlix::pool
