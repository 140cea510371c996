// simulate on any text: its oligos are read within the command's budget
// (a record no oligo could be is refused), and the run of reads made from
// them holds no more than what grows with the oligos and the coverage.

#include <cstdint>

#include "FuzzCheck.h"
#include "InputFile.h"
#include "MemoryMeter.h"
#include "cli/Errors.h"
#include "cli/MemoryBudget.h"
#include "pool/Simulate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    quenlix::pool::SimulateOptions options;
    options.seed = data[0];
    options.coverage = 1 + data[0] % 4;
    options.substitution = 0.01;
    options.insertion = 0.01;
    options.deletion = 0.01;
    options.reverse = 0.5;
    options.fastq = (data[0] & 0x80) != 0;
    options.threads = 1;
    const InputFile input(data + 1, size - 1);
    const std::size_t start = fuzzmemory::Begin();
    try {
        quenlix::pool::OligoSet oligos;
        quenlix::cli::ReadOligosWithin(input.Path(), oligos);
        std::uint64_t written = 0;
        quenlix::pool::Simulate(oligos, options, [&](const char*, std::size_t count) { written += count; });
    } catch (const quenlix::cli::FileError&) {
    }
    FUZZ_CHECK_MEMORY(start, (std::size_t{32} << 20) + 128 * size);
    return 0;
}
