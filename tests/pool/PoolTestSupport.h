#pragma once
// Pools made and read in memory, for the core tests.

#include <algorithm>
#include <cstring>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pool/PoolWriter.h"
#include "pool/Recovery.h"
#include "pool/Simulate.h"

namespace quenlix::pooltest {

class MemorySource : public pool::PoolSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() override { return bytes_.size(); }
    void Rewind() override { position_ = 0; }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        // The position never passes the end, so the subtraction cannot wrap. Ten bytes read four
        // at a time give 4, 4, 2 and then 0, which marks the end.
        const std::size_t n = std::min(size, bytes_.size() - position_);
        // An empty vector may hand out a null pointer, which memcpy must not be given even for no
        // bytes.
        if (n) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The reverse complement of a text of letters (G-C, A-T; any other
// character kept where it lands), as a read of the other strand holds it.
inline std::string ReverseComplementText(std::string letters) {
    std::reverse(letters.begin(), letters.end());
    for (char& c : letters) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'G' ? 'C' : c == 'C' ? 'G' : c;
    return letters;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> bytes(size);
    // Keeps the low eight bits of each number. The standard fixes this engine's sequence, so a
    // seed gives the same bytes on every platform.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    return bytes;
}

struct MadePool {
    std::string text;
    pool::PoolSummary summary;
};

inline MadePool MakePool(const std::vector<std::uint8_t>& bytes, const pool::PoolOptions& options = {},
                         const std::string& name = "file.bin") {
    MemorySource source(bytes);
    MadePool made;
    made.summary = pool::WritePool(source, name, options, [&](const char* d, std::size_t n) { made.text.append(d, n); });
    return made;
}

// The sequences of a FASTA pool, in order.
inline std::vector<std::string> SequencesOf(const std::string& fasta) {
    std::vector<std::string> sequences;
    std::istringstream in(fasta);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '>') sequences.push_back(line);
    }
    return sequences;
}

// The sequences of a FASTA or FASTQ read set.
inline std::vector<std::string> ReadsOf(const std::string& text) {
    std::vector<std::string> reads;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '>' || line[0] == '@') {
            // The line after the name is taken even when it is empty, so a read that lost all its
            // letters still counts.
            std::getline(in, line);
            reads.push_back(line);
        } else if (line[0] == '+') {
            // The quality line is skipped unseen because it may itself begin with '@' or '>'.
            std::getline(in, line);
        }
    }
    return reads;
}

inline std::string SimulateText(const std::vector<std::string>& oligos, const pool::SimulateOptions& options) {
    std::string text;
    pool::Simulate(oligos, options, [&](const char* d, std::size_t n) { text.append(d, n); });
    return text;
}

inline pool::RecoverResult RecoverFrom(const std::vector<std::string>& reads, const std::string& forward = "",
                                       const std::string& reverse = "") {
    pool::Recovery recovery(forward, reverse);
    for (const std::string& read : reads) recovery.AddRead(read);
    return recovery.Finish();
}

// The same with reads beyond `memoryBytes` in the temporary file; `spilled`
// tells whether they went there.
inline pool::RecoverResult RecoverWithin(const std::vector<std::string>& reads, std::size_t memoryBytes, bool& spilled) {
    pool::RecoveryLimits limits;
    limits.memoryBytes = memoryBytes;
    pool::Recovery recovery("", "", limits);
    for (const std::string& read : reads) recovery.AddRead(read);
    // Asked after the last read and before Finish, so the answer covers them all and stands even
    // if Finish throws.
    spilled = recovery.Spilled();
    return recovery.Finish();
}

// The rates at which a pool must still come back exactly.
inline pool::SimulateOptions HardRun(std::uint64_t seed) {
    // At these rates a read of 150 letters has about one error on average, and roughly 35 % of
    // such reads have none.
    pool::SimulateOptions o;
    o.seed = seed;
    o.coverage = 10;
    o.dropout = 0.05;
    o.substitution = 0.005;
    o.insertion = 0.001;
    o.deletion = 0.001;
    o.reverse = 0.5;
    return o;
}

}  // namespace quenlix::pooltest
