#pragma once
// Runs every available kernel set on the same input as the plain reference
// and stops the program at the first difference. Shaped as a libFuzzer
// entry point's body: any bytes are a valid input.

#include <cstddef>
#include <cstdint>

namespace quenlix::kernels {

// Returns 0; aborts with a message on standard error naming the set and the
// job whose result differs from the reference.
int CompareKernelsWithReference(const std::uint8_t* data, std::size_t size);

}  // namespace quenlix::kernels
