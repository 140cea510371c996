#pragma once
// The bash completion of quenlix-cli, written from the command table at
// build time, so that it offers exactly the commands and options the parser
// takes: command names first, then the command's options, the values of an
// option with a few choices, and file names for file operands and
// file-valued options. It leans on the bash-completion package's helpers
// (_init_completion, _filedir), as every completion in its folder does.

#include <span>
#include <string>

#include "cli/CommandLine.h"

namespace quenlix::cli {

std::string BashCompletionScript(std::span<const CommandSpec> commands);

}  // namespace quenlix::cli
