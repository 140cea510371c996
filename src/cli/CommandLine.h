#pragma once
// The command line of quenlix-cli, checked whole before any file is
// touched: a bad one throws UsageError (exit status 2).

#include <optional>
#include <string>
#include <vector>

namespace quenlix::cli {

enum class Command { Encode, Decode, Transcribe, Translate, Spectrum, Help, Version };

struct Invocation {
    Command command = Command::Help;
    bool overwrite = false;             // -f
    std::optional<std::string> output;  // -o OUT
    std::optional<std::string> chart;   // --png CHART
    std::vector<std::string> files;
};

Invocation ParseCommandLine(int argc, const char* const* argv);

const char* HelpText();

}  // namespace quenlix::cli
