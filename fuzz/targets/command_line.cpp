// The command-line parser on any words: it either gives an invocation or
// refuses with a UsageError, never anything else; what it gives holds only
// words that were given, and a run names its command.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "cli/CommandLine.h"
#include "cli/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The words are the input cut at its NUL bytes, after the program name.
    std::vector<std::string> words = {"quenlix-cli"};
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < 24; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    argv.push_back(nullptr);

    quenlix::cli::Invocation invocation;
    try {
        invocation = quenlix::cli::ParseCommandLine(static_cast<int>(words.size()), argv.data());
    } catch (const quenlix::cli::UsageError&) {
        return 0;
    }
    if (invocation.action == quenlix::cli::Action::kRun || invocation.action == quenlix::cli::Action::kCommandHelp) {
        FUZZ_CHECK(invocation.command != nullptr);
    }
    for (const std::string& operand : invocation.operands) {
        FUZZ_CHECK(std::find(words.begin() + 1, words.end(), operand) != words.end());
    }
    for (const auto& [name, values] : invocation.given) {
        for (const std::string& value : values) {
            // A value is a word, or the part of one after '=' or an attached
            // short option.
            const bool found = std::any_of(words.begin() + 1, words.end(), [&](const std::string& w) {
                return w.size() >= value.size() && w.compare(w.size() - value.size(), value.size(), value) == 0;
            });
            FUZZ_CHECK(found);
        }
    }
    return 0;
}
