/*
 * Turns the words of the command line into an Invocation, or throws a UsageError that says what is
 * wrong, and writes the help texts from the same command table. ParseCommandLine chooses a route
 * by the first word: options without a command, the word help, or a command, whose words go
 * through CommandParser. That class lets getopt_long split the words by an OptionTable, checks
 * each value as it comes, and leaves the operand count and the command's own check to
 * ParseCommandLine. Callers then read the options through Flag, Value, Values and Integer. Parsing
 * works through getopt's global variables, so two parses must not run at once.
 */
#include "cli/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "cli/Errors.h"
#include "cli/Input.h"
#include "engine/Workers.h"

namespace quenlix::cli {

namespace {

// CommandParser::Record knows these two by their long names, so a new name here needs a change
// there too.
constexpr OptionSpec kCommonOptions[] = {
    {.longName = "help", .shortName = 'h', .help = "show this help"},
    {.longName = "version", .help = "show the version"},
};

// getopt_long reports an option by a number: its short letter, or, for an
// option with none, a number past every character.
constexpr int kFirstLongOnlyCode = 256;

bool HasValue(const OptionSpec& option) {
    return option.kind != ValueKind::kNone;
}

std::string Plural(std::string_view name) {
    return std::string(name) + "s";
}

// The options of one command (and the common ones) as getopt_long wants them.
class OptionTable {
public:
    // Keeps pointers to the option specs, so the command's table must outlive this object. A null
    // command leaves just the common options.
    explicit OptionTable(const CommandSpec* command) {
        if (command != nullptr) {
            Add(command->options);
        }
        Add(CommonOptions());
        // "-": operands come back in order as code 1, whatever POSIXLY_CORRECT
        // says, so options and operands may be mixed; ":": a missing value is
        // told apart from an unknown option.
        letters_ = "-:";
        // A colon after a letter tells getopt that the option takes a value. A command with -o
        // FILE and a flag -f, in that order, gives "-:o:fh", the common -h coming last.
        for (const OptionSpec* option : specs_) {
            if (option->shortName != 0) {
                letters_ += option->shortName;
                if (HasValue(*option)) {
                    letters_ += ':';
                }
            }
        }
        // getopt_long wants C strings: all the names are copied before any
        // is pointed to, so that no growth of names_ moves them.
        for (const OptionSpec* option : specs_) {
            names_.emplace_back(option->longName);
        }
        // With a null flag field getopt_long returns the code itself, and an option with a short
        // letter has that letter as its code, so "-o" and "--output" arrive as the same number.
        for (std::size_t i = 0; i < specs_.size(); ++i) {
            const OptionSpec& option = *specs_[i];
            longOptions_.push_back({names_[i].c_str(), HasValue(option) ? required_argument : no_argument, nullptr,
                                    CodeOf(i)});
        }
        // getopt_long finds the end of the array by this all-zero entry.
        longOptions_.push_back({nullptr, 0, nullptr, 0});
    }

    const char* Letters() const { return letters_.c_str(); }
    const option* LongOptions() const { return longOptions_.data(); }

    // The option that getopt_long reported by `code`, or null.
    const OptionSpec* Find(int code) const {
        // The command's own options come first in specs_, so they win if a common option has the
        // same letter.
        for (std::size_t i = 0; i < specs_.size(); ++i) {
            if (CodeOf(i) == code) {
                return specs_[i];
            }
        }
        return nullptr;
    }

    // The long options that begin with `prefix`, for an ambiguous one.
    std::vector<std::string_view> StartingWith(std::string_view prefix) const {
        std::vector<std::string_view> found;
        for (const OptionSpec* option : specs_) {
            if (option->longName.starts_with(prefix)) {
                found.push_back(option->longName);
            }
        }
        return found;
    }

private:
    void Add(std::span<const OptionSpec> options) {
        for (const OptionSpec& option : options) {
            specs_.push_back(&option);
        }
    }

    // The cast keeps a letter within 0 to 255, apart from the codes that start at 256 and from
    // getopt's -1. An option without a letter at index 2 gets 258, so the code depends on its
    // place in specs_, which must not change once the table is built.
    int CodeOf(std::size_t index) const {
        const OptionSpec& option = *specs_[index];
        return option.shortName != 0 ? static_cast<unsigned char>(option.shortName)
                                     : kFirstLongOnlyCode + static_cast<int>(index);
    }

    std::vector<const OptionSpec*> specs_;
    std::vector<std::string> names_;
    // Holds pointers into the strings of names_; a copied OptionTable would still point into the
    // names of the one it was copied from.
    std::vector<option> longOptions_;
    std::string letters_;
};

// The commands that take an option this command lacks, for a message that
// says where it belongs.
std::string CommandsTaking(std::span<const CommandSpec> commands, bool (*matches)(const OptionSpec&, std::string_view),
                           std::string_view what) {
    // The result reads like "encode, decode", and stays empty when no command takes the option,
    // which is how FailUnknown tells a misplaced option from an unknown one.
    std::string names;
    for (const CommandSpec& command : commands) {
        const bool takes = std::any_of(command.options.begin(), command.options.end(),
                                       [&](const OptionSpec& option) { return matches(option, what); });
        if (takes) {
            names += names.empty() ? "" : ", ";
            names += command.name;
        }
    }
    return names;
}

bool HasLongName(const OptionSpec& option, std::string_view name) {
    return option.longName == name;
}

// Takes the letter as a string view so that it has the same signature as HasLongName and either
// can be passed to CommandsTaking.
bool HasShortName(const OptionSpec& option, std::string_view letter) {
    return option.shortName != 0 && letter.size() == 1 && option.shortName == letter[0];
}

[[noreturn]] void FailUnknown(const CommandSpec& command, const std::string& shown, const std::string& elsewhere) {
    if (!elsewhere.empty()) {
        throw UsageError(std::string(command.name) + ": has no " + shown + " (" + shown + " goes with " + elsewhere +
                         " only)");
    }
    throw UsageError("unknown option '" + shown + "'");
}

// Worded to follow "needs" in a message: "option '-o' needs a file name".
std::string MissingValueText(const OptionSpec& option) {
    switch (option.kind) {
    case ValueKind::kFile:
        return "a file name";
    case ValueKind::kInteger:
        return "a whole number";
    default:
        return option.choices.empty() ? "a value" : "one of: " + std::string(option.choices);
    }
}

// The whole value must be one decimal number: from_chars takes no leading blank or plus sign, the
// stop test refuses "12x", and a number too big for 64 bits comes back as an error. With a range
// of 1 to 64, "0" is refused with " from 1 to 64" in the message; an option without bounds gets no
// range text.
void CheckInteger(const OptionSpec& option, const std::string& shown, const std::string& value) {
    std::int64_t number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    if (error != std::errc() || stop != end || number < option.minimum || number > option.maximum) {
        std::string range;
        if (option.minimum != INT64_MIN || option.maximum != INT64_MAX) {
            range = " from " + std::to_string(option.minimum) + " to " + std::to_string(option.maximum);
        }
        throw UsageError("option '" + shown + "' takes a whole number" + range + ", not '" + value + "'");
    }
}

// The choices are one string with single blanks between them. For "fasta fastq" and the value
// "fastq", the first piece differs, rest becomes "fastq", no blank is found, and the whole rest
// matches. A value that itself holds a blank can match no piece.
void CheckChoice(const OptionSpec& option, const std::string& shown, const std::string& value) {
    std::string_view rest = option.choices;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        if (rest.substr(0, blank) == value) {
            return;
        }
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    throw UsageError("option '" + shown + "' takes one of: " + std::string(option.choices) + ", not '" + value + "'");
}

// An empty value, as in "--output=", is refused for options of every kind; file names and words
// without a list of choices get no further test here.
void CheckValue(const OptionSpec& option, const std::string& value) {
    const std::string shown = DisplayName(option);
    if (value.empty()) {
        throw UsageError("option '" + shown + "' needs " + MissingValueText(option));
    }
    if (option.kind == ValueKind::kInteger) {
        CheckInteger(option, shown, value);
    } else if (option.kind == ValueKind::kWord && !option.choices.empty()) {
        CheckChoice(option, shown, value);
    }
}

// The order of the tests picks the most fitting message. With a minimum and maximum of 2, no
// operand gives "no FILE given", one gives "needs 2 FILEs", and three give "takes at most 2
// FILEs".
void CheckOperands(const CommandSpec& command, const std::vector<std::string>& operands) {
    const OperandRule& rule = command.operands;
    const std::string name(command.name);
    const int count = static_cast<int>(operands.size());
    if (rule.maximum == 0 && count > 0) {
        throw UsageError(name + ": takes no " + std::string(rule.name) + " ('" + operands.front() + "' given)");
    }
    if (count == 0 && rule.minimum > 0) {
        throw UsageError(name + ": no " + std::string(rule.name) + " given");
    }
    if (count < rule.minimum) {
        throw UsageError(name + ": needs " + std::to_string(rule.minimum) + " " + Plural(rule.name));
    }
    if (rule.maximum == 1 && count > 1) {
        throw UsageError(name + ": takes one " + std::string(rule.name) + " only");
    }
    if (rule.maximum != OperandRule::kMany && count > rule.maximum) {
        throw UsageError(name + ": takes at most " + std::to_string(rule.maximum) + " " + Plural(rule.name));
    }
}

// Walks the words after the command with getopt_long, on a copy of them:
// getopt_long takes a non-const array, which GNU getopt may reorder.
class CommandParser {
public:
    CommandParser(std::span<const CommandSpec> commands, const CommandSpec& command, int argc, const char* const* argv)
        : commands_(commands), command_(command), table_(&command) {
        words_.emplace_back(command.name);  // getopt_long's argv[0]
        for (int i = 2; i < argc; ++i) {
            words_.emplace_back(argv[i]);
        }
        // Pointers are taken only after the last word is in: growing words_ would move the
        // strings, and with them the characters of short ones. Nothing may be added to words_ from
        // here on.
        for (std::string& word : words_) {
            pointers_.push_back(word.data());
        }
        // Ends the array with a null pointer, as a real argv does.
        pointers_.push_back(nullptr);
    }

    Invocation Parse() {
        Invocation result;
        // The result points at the entry in the caller's command table, so that table must outlive
        // it; operands and values are copies.
        result.command = &command_;
        result.action = Action::kRun;
        const int count = static_cast<int>(words_.size());
        ::opterr = 0;
        ::optind = 0;  // 0, not 1: glibc starts afresh, forgetting any earlier parse
        for (;;) {
            int index = -1;
            const int code = ::getopt_long(count, pointers_.data(), table_.Letters(), table_.LongOptions(), &index);
            if (code == -1) {
                break;
            }
            // Code 1 is an operand met among the options, handed over through optarg.
            if (code == 1) {
                result.operands.emplace_back(::optarg);
            } else if (code == '?') {
                FailBadOption();
            } else if (code == ':') {
                // After ':' getopt leaves in optopt the code of the option whose value is missing.
                // That code came from table_, so Find cannot return null here.
                const OptionSpec& option = *table_.Find(::optopt);
                throw UsageError("option '" + TypedName(option) + "' needs " + MissingValueText(option));
            } else {
                Record(*table_.Find(code), result);
            }
        }
        // These are taken as they stand, so "-- -x" names a file called "-x".
        for (int i = ::optind; i < count; ++i) {  // the words after "--"
            result.operands.push_back(words_[static_cast<std::size_t>(i)]);
        }
        return result;
    }

private:
    // Help outranks the version in either order: --help sets its action unconditionally, while
    // --version does so only if nothing was asked yet. Values are checked even after --help, so a
    // bad one still fails.
    void Record(const OptionSpec& option, Invocation& result) {
        if (option.longName == "help") {
            result.action = Action::kCommandHelp;
        } else if (option.longName == "version" && result.action == Action::kRun) {
            result.action = Action::kVersion;
        }
        // Looking up the name creates its entry, and that entry is what Flag later tests. A flag
        // adds an empty string each time it is given, so repeating one is no error.
        std::vector<std::string>& values = result.given[std::string(option.longName)];
        if (!HasValue(option)) {
            values.emplace_back();
            return;
        }
        const std::string value = ::optarg;
        if (!values.empty() && !option.repeatable) {
            throw UsageError("option '" + DisplayName(option) + "' is given twice");
        }
        CheckValue(option, value);
        values.push_back(value);
    }

    // The word getopt_long just passed: a long option is always a word of
    // its own, so this is the one that failed.
    std::string LastWord() const { return words_[static_cast<std::size_t>(::optind - 1)]; }

    // How the user wrote the option: "--output" or "-o".
    std::string TypedName(const OptionSpec& option) const {
        // A value can only be missing when the option is the last word, so LastWord is the option
        // as typed. A shortened "--out" is shown under its full name.
        if (::optind >= 1 && LastWord().starts_with("--")) {
            return "--" + std::string(option.longName);
        }
        return DisplayName(option);
    }

    [[noreturn]] void FailBadOption() const {
        // A nonzero optopt means either a flag given a value, where it holds the flag's code, or
        // an unknown short letter, which Find does not know. For an unknown or ambiguous long
        // option it is 0, and the name has to be cut out of the word itself.
        if (::optopt != 0) {
            if (const OptionSpec* flag = table_.Find(::optopt)) {  // "--force=yes"
                throw UsageError("option '--" + std::string(flag->longName) + "' takes no value");
            }
            const std::string letter(1, static_cast<char>(::optopt));
            FailUnknown(command_, "-" + letter, CommandsTaking(commands_, HasShortName, letter));
        }
        const std::string word = LastWord();
        // For "--thred=4" the equals sign is at 7, so 5 characters from position 2 give "thred".
        // Without one, npos - 2 is still far past the end and substr stops at the end of the word.
        const std::string name = word.substr(2, word.find('=') - 2);
        const std::vector<std::string_view> candidates = table_.StartingWith(name);
        // getopt_long accepts a beginning that fits one option only, so several candidates here
        // mean it could not choose.
        if (candidates.size() > 1) {
            std::string list;
            for (std::string_view candidate : candidates) {
                list += " --" + std::string(candidate);
            }
            throw UsageError("option '--" + name + "' is ambiguous; possibilities:" + list);
        }
        FailUnknown(command_, "--" + name, CommandsTaking(commands_, HasLongName, name));
    }

    std::span<const CommandSpec> commands_;
    const CommandSpec& command_;
    OptionTable table_;
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// `quenlix-cli --help`, `quenlix-cli --version`: the options that stand in
// place of a command. A command named after --help shows that command's help.
const CommandSpec* FindIn(std::span<const CommandSpec> commands, std::string_view name) {
    for (const CommandSpec& command : commands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Reads the words by hand, without getopt. As in getopt_long, a beginning such as "--ver" is
// enough; the length test keeps a bare "--" from passing as the start of "--help".
Invocation ParseWithoutCommand(std::span<const CommandSpec> commands, int argc, const char* const* argv) {
    Invocation result;
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "-h" || (word.size() > 2 && std::string_view("--help").starts_with(word))) {
            help = true;
        } else if (word.size() > 2 && std::string_view("--version").starts_with(word)) {
            version = true;
        } else if (word.starts_with("-") && word != kStandardStream) {
            throw UsageError("unknown option '" + std::string(word) + "'");
        } else if (help && FindIn(commands, word) != nullptr) {
            result.action = Action::kCommandHelp;
            result.command = FindIn(commands, word);
            return result;
        } else {
            // The scan ends at the first other word, so whatever follows it is not looked at:
            // "--version foo --bar" still shows the version.
            break;
        }
    }
    if (!help && !version) {
        throw UsageError("no command given");
    }
    // Help wins when both were asked for, in either order.
    result.action = help ? Action::kToolHelp : Action::kVersion;
    return result;
}

// `quenlix-cli help` and `quenlix-cli help COMMAND`, as git and cargo take them.
Invocation ParseHelpCommand(std::span<const CommandSpec> commands, int argc, const char* const* argv) {
    Invocation result;
    result.action = Action::kToolHelp;
    // argc counts the program's name and the word help too, so 3 means one command name and 2
    // means none, which leaves the help of the whole tool.
    if (argc > 3) {
        throw UsageError("help takes one COMMAND at most");
    }
    if (argc == 3) {
        result.command = FindIn(commands, argv[2]);
        if (result.command == nullptr) {
            throw UsageError("help: unknown command '" + std::string(argv[2]) + "'");
        }
        result.action = Action::kCommandHelp;
    }
    return result;
}

// Each line is ended with a line break, whether or not the last one had it: "a\nb" and "a\nb\n"
// both give two indented lines. An empty text adds nothing.
void AppendIndented(std::string& text, std::string_view lines, std::string_view indent) {
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        text += indent;
        text += lines.substr(0, end);
        text += '\n';
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    }
}

// The synopsis as words that stay whole: "[-o OUT]", "FILE...".
std::vector<std::string> SynopsisWords(const CommandSpec& command);

// `lead` and then the words, one blank apart, wrapped before the 80th
// column; later lines start with `indent`. Lines keep no trailing blank.
void AppendWrapped(std::string& text, const std::string& lead, const std::vector<std::string>& words,
                   const std::string& indent) {
    constexpr std::size_t kWidth = 79;
    std::string line = lead;
    // Tells a line with a word on it from one that holds just the lead or indent. The first word
    // then follows without an extra blank, and a word too long for any line is put on one whole
    // instead of leaving an empty line before it.
    bool lineHasWord = false;
    const auto finishLine = [&] {
        // On a line of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    };
    for (const std::string& word : words) {
        if (lineHasWord && line.size() + 1 + word.size() > kWidth) {
            finishLine();
            line = indent;
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    finishLine();
}

// The words of a text, whatever blanks or line breaks stand between them.
std::vector<std::string> WordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // When no blank follows, npos is cut to the size of the text, so the last word is taken
        // and start then passes the end. In a run of blanks end equals start, and nothing is
        // added.
        const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
        if (end > start) {
            words.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

void AppendOptionLines(std::string& text, std::span<const OptionSpec> options) {
    for (const OptionSpec& option : options) {
        // Six blanks take the place of "  -x, ", so long names line up whether or not there is a
        // short letter.
        std::string left = option.shortName != 0 ? std::string("  -") + option.shortName + ", " : "      ";
        left += "--" + std::string(option.longName);
        if (HasValue(option)) {
            left += " " + std::string(option.valueName);
        }
        constexpr std::size_t kHelpColumn = 24;  // the help starts here, on every line of it
        // "  -o, --output FILE" is 19 characters and is padded to 24. A left part of 30 gets two
        // blanks, so its help begins at 32 on the first line and at 24 on any later ones.
        left.resize(std::max(kHelpColumn, left.size() + 2), ' ');
        AppendWrapped(text, left, WordsOf(option.help), std::string(kHelpColumn, ' '));
    }
}

// A rule named FILE gives "FILE..." for one or more, "[FILE]" for at most one that may be left
// out, and nothing when the command takes no operands.
std::string OperandSynopsis(const OperandRule& rule) {
    if (rule.maximum == 0) {
        return "";
    }
    std::string text(rule.name);
    if (rule.maximum != 1) {
        text += "...";
    }
    return rule.minimum == 0 ? "[" + text + "]" : text;
}

}  // namespace

std::span<const OptionSpec> CommonOptions() {
    return kCommonOptions;
}

const CommandSpec* FindCommand(std::string_view name) {
    return FindIn(Commands(), name);
}

std::string DisplayName(const OptionSpec& option) {
    return option.shortName != 0 ? std::string("-") + option.shortName : "--" + std::string(option.longName);
}

// Asking for an option the command does not declare is a mistake in the program, not by the user,
// hence logic_error and not UsageError. Without a command only the common options can be asked
// for.
const OptionSpec& Invocation::Declared(std::string_view longName) const {
    for (std::span<const OptionSpec> options : {command != nullptr ? command->options : std::span<const OptionSpec>(),
                                                CommonOptions()}) {
        for (const OptionSpec& option : options) {
            if (option.longName == longName) {
                return option;
            }
        }
    }
    throw std::logic_error("the command has no option --" + std::string(longName));
}

bool Invocation::Flag(std::string_view longName) const {
    // Called only for its exception, so that a misspelt name does not quietly read as "not given".
    Declared(longName);
    return given.contains(longName);
}

std::optional<std::string> Invocation::Value(std::string_view longName) const {
    const std::vector<std::string> values = Values(longName);
    if (values.empty()) {
        return std::nullopt;
    }
    // For a repeatable option this is the last one given; Values returns them all, in the order
    // they were typed.
    return values.back();
}

std::vector<std::string> Invocation::Values(std::string_view longName) const {
    if (!HasValue(Declared(longName))) {
        throw std::logic_error("--" + std::string(longName) + " is a flag without a value");
    }
    const auto found = given.find(longName);
    return found == given.end() ? std::vector<std::string>() : found->second;
}

std::optional<std::int64_t> Invocation::Integer(std::string_view longName) const {
    if (Declared(longName).kind != ValueKind::kInteger) {
        throw std::logic_error("--" + std::string(longName) + " takes no whole number");
    }
    const std::optional<std::string> value = Value(longName);
    if (!value) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    // Relies on CheckInteger having accepted the text. If a value that is no number were put into
    // given some other way, number would stay 0.
    std::from_chars(value->data(), value->data() + value->size(), number);  // checked by the parser
    return number;
}

std::int64_t Invocation::Integer(std::string_view longName, std::int64_t fallback) const {
    return Integer(longName).value_or(fallback);
}

void SettleThreads(Invocation& invocation, const char* environment) {
    // Only a command that declares --threads has it among the options given.
    if (invocation.given.contains("threads")) {
        invocation.threads = static_cast<unsigned>(invocation.Integer("threads").value_or(0));
    } else if (environment != nullptr) {
        invocation.threads = engine::ParseThreadCount(environment).value_or(0);
    }
}

std::size_t MemoryBytesFrom(const char* environment) {
    // strtoull would skip leading blanks and take a sign, turning "-1" into a huge number, so the
    // first character has to be a digit. This refuses an empty text too.
    if (environment == nullptr || *environment < '0' || *environment > '9') {
        return 0;
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // spoil a good number.
    errno = 0;
    const unsigned long long bytes = std::strtoull(environment, &end, 10);
    // Text after the digits, as in "512M", makes the whole value count as 0, the same result as
    // for no setting. The last test matters where size_t is narrower than unsigned long long.
    if (*end != '\0' || errno == ERANGE || bytes > SIZE_MAX) {
        return 0;
    }
    return static_cast<std::size_t>(bytes);
}

Invocation ParseCommandLine(int argc, const char* const* argv) {
    return ParseCommandLine(argc, argv, Commands());
}

Invocation ParseCommandLine(int argc, const char* const* argv, std::span<const CommandSpec> commands) {
    if (argc < 2) {
        throw UsageError("no command given");
    }
    const std::string_view first = argv[1];
    if (first.starts_with("-") && first != kStandardStream) {
        return ParseWithoutCommand(commands, argc, argv);
    }
    // Taken before the table is searched, so a command named "help" in the table could never be
    // reached.
    if (first == "help") {
        return ParseHelpCommand(commands, argc, argv);
    }
    const CommandSpec* command = FindIn(commands, first);
    if (command == nullptr) {
        throw UsageError("unknown command '" + std::string(first) + "'");
    }
    // A mistake in a command's words points at that command's help.
    try {
        Invocation invocation = CommandParser(commands, *command, argc, argv).Parse();
        // With --help or --version the operands are not checked, so a command's help can be shown
        // without naming a file. The command's own check runs last and can count on valid values
        // and a valid number of operands.
        if (invocation.action == Action::kRun) {
            CheckOperands(*command, invocation.operands);
            if (command->check != nullptr) {
                command->check(invocation);
            }
        }
        return invocation;
    } catch (const UsageError& error) {
        // An error that already names a command passes unchanged; any other is thrown again with
        // this command's name added.
        if (!error.Command().empty()) throw;
        throw UsageError(error.what(), std::string(command->name));
    }
}

std::string HelpText() {
    std::string text =
        "Usage: quenlix-cli COMMAND [OPTION]... FILE...\n"
        "Stores any file as a DNA text (G 00, A 01, T 10, C 11, the most significant\n"
        "pair first) and back, and runs the sequence tools on such texts.\n"
        "\n"
        "Commands:\n";
    for (const CommandSpec& command : Commands()) {
        // The lead ends in a blank because AppendWrapped puts none before the first word; if there
        // are no words, that blank is trimmed off.
        AppendWrapped(text, "  " + std::string(command.name) + " ", SynopsisWords(command), "        ");
        AppendWrapped(text, "      ", WordsOf(command.summary), "      ");
    }
    text += "\nOptions of every command:\n";
    AppendOptionLines(text, CommonOptions());
    text +=
        "\n"
        "'quenlix-cli help COMMAND' (or 'quenlix-cli COMMAND --help') shows a command's\n"
        "options and an example.\n"
        "FILE may be '-' for standard input (encode and decode then need -o).\n"
        "Exit status: 0 success, 1 a file could not be read or written or a name is\n"
        "too short to restore from, 2 bad usage, 3 the data do not meet what was asked\n"
        "(recover: the reads do not suffice; check: a constraint is broken).\n";
    return text;
}

namespace {

// Each option with its value name is one element, so wrapping never splits "[-o OUT]". The common
// options are left out; the help texts list them separately.
std::vector<std::string> SynopsisWords(const CommandSpec& command) {
    std::vector<std::string> words;
    for (const OptionSpec& option : command.options) {
        std::string word = "[" + DisplayName(option);
        if (HasValue(option)) {
            word += " " + std::string(option.valueName);
        }
        words.push_back(word + "]");
    }
    const std::string operands = OperandSynopsis(command.operands);
    if (!operands.empty()) {
        words.push_back(operands);
    }
    return words;
}

}  // namespace

std::string SynopsisOf(const CommandSpec& command) {
    std::string text;
    for (const std::string& word : SynopsisWords(command)) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

std::string CommandHelpText(const CommandSpec& command) {
    std::string text;
    const std::string lead = "Usage: quenlix-cli " + std::string(command.name);
    // Later lines line up under the first option: for "encode" the lead has 25 characters, so the
    // indent is 26.
    AppendWrapped(text, lead + " ", SynopsisWords(command), std::string(lead.size() + 1, ' '));
    AppendWrapped(text, "", WordsOf(command.summary), "");
    text += "\nOptions:\n";
    AppendOptionLines(text, command.options);
    AppendOptionLines(text, CommonOptions());
    if (!command.example.empty()) {
        text += "\nExample:\n";
        // The example is indented line by line and not wrapped, so its own line breaks stay.
        AppendIndented(text, command.example, "  ");
    }
    return text;
}

}  // namespace quenlix::cli
