#pragma once
// The block functions of the nucleotide code and the sequence tools. Each
// works on a whole block so that a gigabyte costs no more than one pass over
// memory, and hands it to the kernel set chosen for this processor
// (KernelSet.h); every set gives the same bytes. The tables they follow are
// the letters' (letters/NucleotideCode.h, letters/SequenceCode.h).

#include <cstddef>
#include <cstdint>

namespace quenlix::kernels {

// Writes the four letters of each of `count` bytes to `letters`
// (4 x count bytes). The caller pads a short last group with zero bytes.
void EncodeBytes(const std::uint8_t* bytes, std::size_t count, char* letters);

// Decodes `count` groups of four positions from `letters` into `bytes`.
// The caller pads a short last group with NUL characters.
void DecodeGroups(const char* letters, std::size_t count, std::uint8_t* bytes);

// Writes the RNA letter of each DNA letter of `count` bytes to `rna`, and 0
// for every other byte. Returns one past the index of the last DNA letter,
// 0 when the block holds none.
std::size_t TranscribeBlock(const char* dna, std::size_t count, char* rna);

// Writes the labels of `codons` whole codons (3 x codons letters) to `out`
// and returns the number of bytes of labels. `out` must have room for
// kLabelRoom (16) bytes a codon; bytes past the labels may be overwritten
// within that room.
std::size_t TranslateCodons(const char* letters, std::size_t codons, char* out);

// Adds the occurrences of each byte value among `count` bytes to counts[value].
void CountBytes(const std::uint8_t* bytes, std::size_t count, std::int64_t* counts);

// How many of `count` bytes are none of the code's letters G, A, T, C
// (upper case only), at the speed of a pass over memory.
std::uint64_t CountOtherThanCode(const char* bytes, std::size_t count);

}  // namespace quenlix::kernels
