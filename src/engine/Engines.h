#pragma once
// One engine per command: each reads its whole source block by block,
// writes its result as it goes, and reports progress after each block. The
// window's commands and quenlix-cli both run these, so each command's loop
// exists once. Every engine gives the same bytes whatever the block size and
// the number of threads.

#include <array>
#include <cstdint>

#include "engine/Stream.h"

namespace quenlix::engine {

// Twelve letters for every three bytes; a short last group is padded with
// zero bytes.
void Encode(Source& bytes, Sink& letters, const Progress& progress, const Options& options = {});

// One byte for every four positions; a short last group is padded with NUL
// characters.
void Decode(Source& letters, Sink& bytes, const Progress& progress, const Options& options = {});

// Each DNA letter to its RNA complement at the same position (see
// TranscriptSink for the positions without a letter).
void Transcribe(Source& dna, TranscriptSink& rna, const Progress& progress, const Options& options = {});

// The label of every codon from the first byte on; a short last codon is
// padded with NUL characters.
void Translate(Source& dna, Sink& labels, const Progress& progress, const Options& options = {});

// How often each byte value occurs, and how many bytes were read.
struct ByteCounts {
    std::array<std::int64_t, 256> counts{};
    std::int64_t length = 0;
};
ByteCounts CountBytes(Source& bytes, const Progress& progress, const Options& options = {});

}  // namespace quenlix::engine
