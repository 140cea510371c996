#pragma once
// The command line of quenlix-cli, checked whole before any file is
// touched: a bad one throws UsageError (exit status 2).
//
// Every command is described once, by a CommandSpec in the command table
// (CommandTable.cpp). That description drives the parser (getopt_long, GNU
// style), `quenlix-cli --help`, each command's own help, the bash
// completion and the dispatch; the handler gets the parsed options through
// the typed accessors of Invocation, by their long names.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SpillFile.h"

namespace quenlix::cli {

// What an option's value (or a command's operand) is: it decides the
// message when the value is missing, the check of the value, and what the
// shell completes.
enum class ValueKind {
    kNone,     // a flag: no value
    kFile,     // a file name ("-" is standard input or output)
    kWord,     // any text, or one of OptionSpec::choices
    kInteger,  // a whole number within OptionSpec::minimum..maximum
};

struct OptionSpec {
    std::string_view longName = "";  // "output": --output; the name the handler asks for
    char shortName = 0;         // 'o': -o; 0 for none
    ValueKind kind = ValueKind::kNone;
    std::string_view valueName = "";  // "OUT" in the help: --output OUT
    std::string_view help = "";       // one line of the command's help
    bool repeatable = false;          // a value option may be given more than once
    std::string_view choices = "";    // kWord: the values allowed, separated by blanks; empty for any
    std::int64_t minimum = INT64_MIN;  // kInteger: the range allowed
    std::int64_t maximum = INT64_MAX;
};

struct Invocation;

// The operands after the options: how many, and what they are.
struct OperandRule {
    std::string_view name = "FILE";  // in the synopsis and the messages
    int minimum = 1;
    int maximum = 1;  // kMany for no limit
    ValueKind kind = ValueKind::kFile;
    static constexpr int kMany = -1;
};

struct CommandSpec {
    std::string_view name = "";     // "encode"
    std::string_view summary = "";  // what it does, a line or more, without a final newline
    std::span<const OptionSpec> options = {};
    OperandRule operands = {};
    std::string_view example = "";  // shell lines for the command's help, each ending in a newline
    int (*run)(const Invocation&) = nullptr;  // returns the exit status
    // Checks across options and operands beyond what the table says; throws
    // UsageError. May be null.
    void (*check)(const Invocation&) = nullptr;
};

// The commands, in the order the help lists them.
std::span<const CommandSpec> Commands();

// The options every command takes, and that may stand alone in place of a
// command: --help (-h) and --version.
std::span<const OptionSpec> CommonOptions();

enum class Action {
    kRun,          // run `command`
    kToolHelp,     // quenlix-cli --help
    kCommandHelp,  // quenlix-cli COMMAND --help
    kVersion,      // --version
};

struct Invocation {
    Action action = Action::kToolHelp;
    const CommandSpec* command = nullptr;  // null for the tool's own help and version
    std::vector<std::string> operands;

    // The options as given, by long name. Asking for a name that the
    // command does not declare is a fault of the program and throws
    // std::logic_error.
    bool Flag(std::string_view longName) const;
    std::optional<std::string> Value(std::string_view longName) const;  // the last one given
    std::vector<std::string> Values(std::string_view longName) const;   // all, in order
    std::optional<std::int64_t> Integer(std::string_view longName) const;
    std::int64_t Integer(std::string_view longName, std::int64_t fallback) const;

    // The threads the command runs on, 0 for the engines' own rule; set by
    // SettleThreads, once, before the command runs.
    unsigned threads = 0;
    // The folder of spill files, from TMPDIR; set by main(), once, before
    // the command runs: nothing below reads the environment for it.
    files::SpillOptions spill;
    // The bytes of a record held in memory before it spills (revcomp,
    // translate in several frames), from QUENLIX_RECORD_MEMORY; 0 for the
    // spool's own limit. Set by main(), once.
    std::size_t recordMemory = 0;

    // What the parser found: each option's values in order (one empty
    // string for every use of a flag).
    std::map<std::string, std::vector<std::string>, std::less<>> given;

private:
    const OptionSpec& Declared(std::string_view longName) const;
};

Invocation ParseCommandLine(int argc, const char* const* argv);
// The same against another table of commands.
Invocation ParseCommandLine(int argc, const char* const* argv, std::span<const CommandSpec> commands);

// The command's threads: --threads N when given, else `environment` (the
// value of QUENLIX_THREADS, or null) when it is a number from 1 to 256,
// else 0.
void SettleThreads(Invocation& invocation, const char* environment);

// A number of bytes as the memory settings give it: decimal digits, more
// than 0; 0 for anything else (unset, empty, not a number).
std::size_t MemoryBytesFrom(const char* environment);

// `quenlix-cli --help`, and one command's own help.
std::string HelpText();
std::string CommandHelpText(const CommandSpec& command);

// The options and operands of a command as a synopsis: "[-f] [-o OUT] FILE...".
std::string SynopsisOf(const CommandSpec& command);

// The command of that name, or null.
const CommandSpec* FindCommand(std::string_view name);

// "-o" when the option has a short name, else "--png": how messages name it.
std::string DisplayName(const OptionSpec& option);

}  // namespace quenlix::cli
