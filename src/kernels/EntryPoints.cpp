// The public functions of the nucleotide code and the sequence tools: each
// hands its block to the active kernel set.

#include "codec/NucleotideCode.h"
#include "kernels/KernelSet.h"
#include "tools/SequenceCode.h"

namespace quenlix {

void codec::EncodeBytes(const std::uint8_t* bytes, std::size_t count, char* letters) {
    kernels::ActiveKernels().encode(bytes, count, letters);
}

void codec::DecodeGroups(const char* letters, std::size_t count, std::uint8_t* bytes) {
    kernels::ActiveKernels().decode(letters, count, bytes);
}

std::size_t tools::TranscribeBlock(const char* dna, std::size_t count, char* rna) {
    return kernels::ActiveKernels().transcribe(dna, count, rna);
}

std::size_t tools::TranslateCodons(const char* letters, std::size_t codons, char* out) {
    return kernels::ActiveKernels().translate(letters, codons, out);
}

void tools::CountBytes(const std::uint8_t* bytes, std::size_t count, std::int64_t* counts) {
    kernels::ActiveKernels().count(bytes, count, counts);
}

}  // namespace quenlix
