// The block functions: each hands its block to the active kernel set.

#include "kernels/EntryPoints.h"

#include "kernels/KernelSet.h"

namespace quenlix::kernels {

void EncodeBytes(const std::uint8_t* bytes, std::size_t count, char* letters) {
    ActiveKernels().encode(bytes, count, letters);
}

void DecodeGroups(const char* letters, std::size_t count, std::uint8_t* bytes) {
    ActiveKernels().decode(letters, count, bytes);
}

std::size_t TranscribeBlock(const char* dna, std::size_t count, char* rna) {
    return ActiveKernels().transcribe(dna, count, rna);
}

std::size_t TranslateCodons(const char* letters, std::size_t codons, char* out) {
    return ActiveKernels().translate(letters, codons, out);
}

void CountBytes(const std::uint8_t* bytes, std::size_t count, std::int64_t* counts) {
    ActiveKernels().count(bytes, count, counts);
}

}  // namespace quenlix::kernels
