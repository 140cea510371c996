#pragma once
// The commands of quenlix-cli: where each one reads and writes, what it
// names its outputs, and its exit status.

#include <string>

#include "cli/CommandLine.h"

namespace quenlix::cli {

// Runs a checked command line; returns the exit status.
int RunCommand(const Invocation& invocation);

// The DNA text's name of a file, beside it: the name with ".dna" appended.
std::string DnaNameOf(const std::string& file);

// The restored file's name of a DNA text, beside it: the text's name less
// its last four characters (characters, not bytes). Throws FileError for a
// name of fewer than five characters, which leaves no usable name.
std::string RestoredNameOf(const std::string& dnaText);

}  // namespace quenlix::cli
