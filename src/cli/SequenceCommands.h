#pragma once
// The sequence tools of quenlix-cli on records: decode, transcribe and
// translate with --format and --strict, spectrum with --format, translate's frames, genetic codes
// and letter forms, and revcomp. Without these options decode, transcribe,
// translate and spectrum run as the window's commands do, byte for byte.

#include "cli/CommandLine.h"

namespace quenlix::cli {

int RunSequenceDecode(const Invocation& invocation);
int RunSequenceTranscribe(const Invocation& invocation);
int RunSequenceTranslate(const Invocation& invocation);
int RunRevcomp(const Invocation& invocation);
int RunSequenceSpectrum(const Invocation& invocation);

// translate: --table names a code that NCBI defines.
void CheckTranslateOptions(const Invocation& invocation);

}  // namespace quenlix::cli
