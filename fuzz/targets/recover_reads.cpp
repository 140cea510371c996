// recover on any reads, header oligos among them (the corpus holds pools
// and their reads to start from): it recovers, or says why not, or refuses
// the input with a message; nothing else leaves it, and what it holds at
// once stays within its budget, whatever the headers claim.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "FuzzCheck.h"
#include "InputFile.h"
#include "MemoryMeter.h"
#include "pool/ReadSource.h"
#include "pool/Recovery.h"

namespace {

// The reads themselves (two bits a letter and their index), the read
// budget given below, and room for what a file of this many reads could
// hold; never what a header claims.
constexpr std::size_t kReadBudget = std::size_t{1} << 20;
std::size_t BudgetFor(std::size_t size) {
    return (std::size_t{48} << 20) + 24 * size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InputFile input(data, size);
    const std::size_t start = fuzzmemory::Begin();
    {
        quenlix::pool::RecoveryLimits limits;
        limits.memoryBytes = kReadBudget;
        limits.threads = 1;
        quenlix::pool::Recovery recovery("", "", limits);
        try {
            quenlix::pool::ReadSource reads(input.Path());
            std::string_view sequence;
            while (reads.Next(sequence)) recovery.AddRead(sequence);
            const quenlix::pool::RecoverResult result = recovery.Finish();
            if (result.outcome == quenlix::pool::RecoverOutcome::Recovered) {
                FUZZ_CHECK(result.file.Size() == result.header.fileBytes);
            } else {
                FUZZ_CHECK(!result.message.empty());
            }
        } catch (const std::runtime_error&) {
            // A read error or a refused input: a message, as the command says it.
        }
    }
    FUZZ_CHECK_MEMORY(start, BudgetFor(size));
    return 0;
}
