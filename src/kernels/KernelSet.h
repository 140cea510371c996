#pragma once
// The block kernels of the nucleotide code, one set per implementation. The
// plain set is the reference every other set must match byte for byte; the
// vector sets are compiled for instruction-set extensions and offered only
// when the processor has them. The block functions (EntryPoints.h) call
// the active set.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quenlix::kernels {

// Each kernel has the meaning of the public function of the same job.
struct KernelSet {
    const char* name;
    // The four letters of each of `count` bytes (4 x count letters).
    void (*encode)(const std::uint8_t* bytes, std::size_t count, char* letters);
    // `count` groups of four positions to one byte each.
    void (*decode)(const char* letters, std::size_t count, std::uint8_t* bytes);
    // Each DNA letter to its RNA letter, every other byte to 0; returns one
    // past the index of the last DNA letter, 0 when there is none.
    std::size_t (*transcribe)(const char* dna, std::size_t count, char* rna);
    // The labels of `codons` whole codons; returns the bytes of labels
    // written. `out` has room for kLabelRoom bytes a codon: a kernel may
    // write beyond the labels, up to that room.
    std::size_t (*translate)(const char* letters, std::size_t codons, char* out);
    // Adds the occurrences of each byte value among `count` bytes to counts[value].
    void (*count)(const std::uint8_t* bytes, std::size_t count, std::int64_t* counts);
};

// Room a caller of `translate` leaves for each codon.
inline constexpr std::size_t kLabelRoom = 16;

// Every set this processor runs, the plain reference first and the fastest last.
std::span<const KernelSet* const> AvailableKernels();

// The reference set.
const KernelSet& PlainKernels();

// The set the public functions call: the one the environment variable
// QUENLIX_KERNEL names ("plain", or the name of another available set), else
// the fastest available. Chosen once, on first use.
const KernelSet& ActiveKernels();
std::string_view ActiveKernelName();

}  // namespace quenlix::kernels
