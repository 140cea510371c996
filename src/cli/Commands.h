#pragma once
// The commands of quenlix-cli that turn files into DNA texts and back and
// run the window's sequence tools: where each one reads and writes, what it
// names its outputs, and its exit status. Each Run... is the handler of its
// entry in the command table.

#include <string>

#include "cli/CommandLine.h"

namespace quenlix::cli {

// Runs a checked command line, or prints the help or version it asks for;
// returns the exit status.
int RunCommand(const Invocation& invocation);

int RunEncode(const Invocation& invocation);
int RunDecode(const Invocation& invocation);
int RunTranscribe(const Invocation& invocation);
int RunTranslate(const Invocation& invocation);
int RunSpectrum(const Invocation& invocation);

// encode and decode: -o names the output of one FILE only, and standard
// input has no name to make an output's name from.
void CheckOutputsHaveNames(const Invocation& invocation);
// spectrum: standard output carries the counts, so the chart needs a file.
void CheckChartHasAName(const Invocation& invocation);

// The DNA text's name of a file, beside it: the name with ".dna" appended.
std::string DnaNameOf(const std::string& file);

// The restored file's name of a DNA text, beside it: the text's name less
// its last four characters (characters, not bytes). Throws FileError for a
// name of fewer than five characters, which leaves no usable name.
std::string RestoredNameOf(const std::string& dnaText);

}  // namespace quenlix::cli
