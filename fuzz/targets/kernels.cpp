// Every kernel set of this processor against the plain reference, on
// arbitrary bytes at an arbitrary alignment: the first byte of the input
// chooses how far past a 64-byte boundary the rest is placed.

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernels/KernelCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t shift = data[0] % 64;
    std::vector<std::uint8_t> placed(size - 1 + 128);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(placed.data()) % 64;
    std::uint8_t* start = placed.data() + (64 - misalignment) % 64 + shift;
    std::memcpy(start, data + 1, size - 1);
    return quenlix::kernels::CompareKernelsWithReference(start, size - 1);
}
