#pragma once
// The loops of the commands over a stream: each reads its input in blocks
// and writes its result as it goes, so memory stays the same whatever the
// input's size. The results are those of the window's commands on a file
// of the same bytes (a read past the end of a file gives zero bytes).
// `threads` is the command's number of threads (0: the engines' own rule).

#include <array>
#include <cstdint>

#include "cli/Input.h"
#include "cli/Output.h"
#include "cli/Progress.h"

namespace quenlix::cli {

// "File-DNA Translate": twelve letters for every three bytes; a short last
// group is padded with zero bytes.
void EncodeStream(Input& in, Output& out, Progress& progress, unsigned threads);

// "DNA-file Translate": one byte for every four positions; a short last
// group reads NUL characters beyond the end.
void DecodeStream(Input& in, Output& out, Progress& progress, unsigned threads);

// "DNA-RNA Translate" into an empty RNA file: each DNA letter becomes its
// complement at the same position; other positions are written only when a
// later letter extends the file past them, and then hold zero bytes.
void TranscribeStream(Input& in, Output& out, Progress& progress, unsigned threads);

// "Make protein": the label of every codon from the first byte on, then one
// newline.
void TranslateStream(Input& in, Output& out, Progress& progress, unsigned threads);

// "Analysis": how often each byte value occurs, and the input's length.
struct ByteCounts {
    std::array<std::int64_t, 256> counts{};
    std::int64_t length = 0;
};
ByteCounts CountStream(Input& in, Progress& progress, unsigned threads);

}  // namespace quenlix::cli
