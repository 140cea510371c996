// Recover on reads of any form in any order: the input's lines are reads
// (letters, other bytes, any length); the first byte picks primers and a
// memory budget small enough for the temporary file. Whatever the reads,
// recover ends in a result, and a file it calls recovered matches the
// digest its header records. The header parser gets the input's bytes as
// they are too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "pool/Digest.h"
#include "pool/PoolLayout.h"
#include "pool/Recovery.h"

namespace {

void ParseAsHeader(const std::uint8_t* data, std::size_t size) {
    try {
        const quenlix::pool::PoolHeader header = quenlix::pool::ParseHeader(std::vector<std::uint8_t>(data, data + size));
        FUZZ_CHECK(header.length >= 0);
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ParseAsHeader(data, size);
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    quenlix::pool::RecoveryLimits limits;
    limits.threads = 1 + (mode & 1);
    if (mode & 2) limits.memoryBytes = 4096;  // the reads go to the temporary file
    const bool primers = (mode & 4) != 0;
    try {
        quenlix::pool::Recovery recovery(primers ? "ACACGACGCT" : "", primers ? "AGACGTGTGC" : "", limits);
        const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            recovery.AddRead(text.substr(start, end - start));
            start = end + 1;
        }
        const quenlix::pool::RecoverResult result = recovery.Finish();
        if (result.outcome == quenlix::pool::RecoverOutcome::Recovered) {
            FUZZ_CHECK(result.file.Size() == result.header.fileBytes);
            quenlix::pool::Sha256 digest;
            result.file.WriteTo([&](const std::uint8_t* bytes, std::size_t n) { digest.Update(bytes, n); });
            FUZZ_CHECK(digest.Final() == result.header.digest);
        } else {
            FUZZ_CHECK(!result.message.empty());
            FUZZ_CHECK(result.file.Size() == 0);
        }
        FUZZ_CHECK(!quenlix::pool::ReportTsv(result).empty());
    } catch (const quenlix::pool::SpillError&) {
        // no temporary folder to write to: a file error, never a crash
    }
    return 0;
}
