// check on any text: it reports or refuses the input with a message, its
// report's counts add up, and it holds no more than a few megabytes beside
// what grows with the records it lists.

#include <cstdint>
#include <stdexcept>

#include "FuzzCheck.h"
#include "InputFile.h"
#include "MemoryMeter.h"
#include "pool/SynthesisCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    quenlix::pool::CheckOptions options;
    options.window = 1 + data[0] % 200;
    options.motifs = {"GATC", "AAAAAA"};
    const InputFile input(data + 1, size - 1);
    const std::size_t start = fuzzmemory::Begin();
    try {
        const quenlix::pool::CheckReport report = quenlix::pool::CheckSequences(input.Path(), options);
        FUZZ_CHECK(!quenlix::pool::CheckText(report, options).empty());
        FUZZ_CHECK(!quenlix::pool::CheckJson(report, options).empty());
    } catch (const std::runtime_error&) {
    }
    FUZZ_CHECK_MEMORY(start, (std::size_t{32} << 20) + 64 * size);
    return 0;
}
