#include "cli/CommandLine.h"

#include <array>
#include <string_view>

#include "cli/Errors.h"
#include "cli/Input.h"

namespace quenlix::cli {

namespace {

struct CommandName {
    std::string_view name;
    Command command;
};

constexpr std::array<CommandName, 5> kCommands = {{
    {"encode", Command::Encode},
    {"decode", Command::Decode},
    {"transcribe", Command::Transcribe},
    {"translate", Command::Translate},
    {"spectrum", Command::Spectrum},
}};

std::string_view NameOf(Command command) {
    for (const CommandName& entry : kCommands) {
        if (entry.command == command) {
            return entry.name;
        }
    }
    return "";
}

// Walks the words after the command, GNU style: options and operands may
// come in any order, "--" ends the options, and "-" is an operand.
class ArgumentReader {
public:
    ArgumentReader(int argc, const char* const* argv, Invocation& result)
        : argc_(argc), argv_(argv), result_(result) {}

    // --help or --version after the command: the operands need no check.
    bool HelpAsked() const { return helpAsked_; }

    void ReadAll() {
        bool optionsEnded = false;
        for (index_ = 2; index_ < argc_; ++index_) {
            const std::string_view word = argv_[index_];
            if (optionsEnded || word == kStandardStream || word.empty() || word[0] != '-') {
                result_.files.emplace_back(word);
            } else if (word == "--") {
                optionsEnded = true;
            } else if (word.starts_with("--")) {
                ReadLongOption(word.substr(2));
            } else {
                ReadShortOptions(word.substr(1));
            }
        }
    }

private:
    void ReadLongOption(std::string_view option) {
        const std::size_t equals = option.find('=');
        const std::string_view name = option.substr(0, equals);
        std::optional<std::string> attached;
        if (equals != std::string_view::npos) {
            attached = std::string(option.substr(equals + 1));
        }
        if (name == "help" || name == "version") {
            result_.command = name == "help" ? Command::Help : Command::Version;
            helpAsked_ = true;
        } else if (name == "force" && !attached) {
            result_.overwrite = true;
        } else if (name == "output") {
            SetOnce(result_.output, attached ? *attached : NextValue("--output"), "-o");
        } else if (name == "png") {
            SetOnce(result_.chart, attached ? *attached : NextValue("--png"), "--png");
        } else {
            throw UsageError("unknown option '--" + std::string(option) + "'");
        }
    }

    // "-f", "-o OUT", "-oOUT" and clusters such as "-fo OUT".
    void ReadShortOptions(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (letters[i] == 'f') {
                result_.overwrite = true;
            } else if (letters[i] == 'h') {
                result_.command = Command::Help;
                helpAsked_ = true;
            } else if (letters[i] == 'o') {
                const std::string_view rest = letters.substr(i + 1);
                SetOnce(result_.output, rest.empty() ? NextValue("-o") : std::string(rest), "-o");
                return;
            } else {
                throw UsageError("unknown option '-" + std::string(1, letters[i]) + "'");
            }
        }
    }

    std::string NextValue(const char* option) {
        if (index_ + 1 >= argc_) {
            throw UsageError(std::string("option '") + option + "' needs a file name");
        }
        return argv_[++index_];
    }

    static void SetOnce(std::optional<std::string>& slot, std::string value, const char* option) {
        if (slot) {
            throw UsageError(std::string("option '") + option + "' is given twice");
        }
        slot = std::move(value);
    }

    int argc_;
    const char* const* argv_;
    Invocation& result_;
    int index_ = 2;
    bool helpAsked_ = false;
};

void CheckOperands(const Invocation& invocation) {
    const std::string name(NameOf(invocation.command));
    const bool manyFiles = invocation.command == Command::Encode || invocation.command == Command::Decode;
    if (invocation.files.empty()) {
        throw UsageError(name + ": no FILE given");
    }
    if (!manyFiles && invocation.files.size() > 1) {
        throw UsageError(name + ": takes one FILE only");
    }
    if (invocation.output && invocation.files.size() > 1) {
        throw UsageError(name + ": -o goes with one FILE only");
    }
    if (invocation.command == Command::Spectrum && invocation.output) {
        throw UsageError("spectrum: writes its counts to standard output and has no -o (the chart goes to --png)");
    }
    if (invocation.command != Command::Spectrum && invocation.chart) {
        throw UsageError(name + ": --png goes with spectrum only");
    }
    if (invocation.chart && *invocation.chart == kStandardStream) {
        throw UsageError("spectrum: --png needs a file name: standard output carries the counts");
    }
    if (manyFiles && !invocation.output) {
        for (const std::string& file : invocation.files) {
            if (file == kStandardStream) {
                throw UsageError(name + ": standard input has no name to make the output's name from; give -o OUT");
            }
        }
    }
}

}  // namespace

Invocation ParseCommandLine(int argc, const char* const* argv) {
    Invocation invocation;
    if (argc < 2) {
        throw UsageError("no command given");
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        return invocation;
    }
    if (first == "--version") {
        invocation.command = Command::Version;
        return invocation;
    }
    bool known = false;
    for (const CommandName& entry : kCommands) {
        if (entry.name == first) {
            invocation.command = entry.command;
            known = true;
        }
    }
    if (!known) {
        throw UsageError("unknown command '" + std::string(first) + "'");
    }
    ArgumentReader reader(argc, argv, invocation);
    reader.ReadAll();
    if (!reader.HelpAsked()) {
        CheckOperands(invocation);
    }
    return invocation;
}

const char* HelpText() {
    return "Usage: quenlix-cli COMMAND [OPTION]... FILE...\n"
           "Stores any file as a DNA text (G 00, A 01, T 10, C 11, the most significant\n"
           "pair first) and back, and runs the sequence tools on such texts.\n"
           "\n"
           "  encode     [-f] [-o OUT] FILE...  FILE to its DNA text FILE.dna, beside it\n"
           "  decode     [-f] [-o OUT] FILE...  a DNA text back to a file named FILE less\n"
           "                                    its last four characters, beside it\n"
           "  transcribe [-f] [-o OUT] FILE     the RNA text of a DNA text, to standard\n"
           "                                    output unless -o\n"
           "  translate  [-f] [-o OUT] FILE     the amino-acid chain of a DNA text in UTF-8\n"
           "                                    and one newline, to standard output unless -o\n"
           "  spectrum   [-f] [--png CHART] FILE\n"
           "                                    256 lines VALUE<TAB>COUNT<TAB>PERCENT of the\n"
           "                                    bytes of FILE; --png draws the bar chart\n"
           "\n"
           "  -f, --force          replace an output file that exists\n"
           "  -o, --output OUT     write to OUT ('-' for standard output); one FILE only\n"
           "      --png CHART      write the spectrum's chart as a PNG image\n"
           "  -h, --help           show this help\n"
           "      --version        show the version\n"
           "\n"
           "FILE may be '-' for standard input (encode and decode then need -o).\n"
           "Exit status: 0 success, 1 a file could not be read or written or a name is\n"
           "too short to restore from, 2 bad usage.\n";
}

}  // namespace quenlix::cli
