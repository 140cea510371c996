// The command-line parser on a table of its own, with every kind of option
// (flag, file, repeated word, word of a few choices, number in a range) and
// operand rule, and the real table's help and consistency.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "cli/CommandLine.h"
#include "cli/Errors.h"

namespace quenlix::cli {
namespace {

// Feeds word lists to the command-line parser and checks the Invocation that comes back or the
// exact text of the UsageError. Most tests go through Parse, which puts the program's name in
// front and parses against the small kTable, so they do not depend on the program's own commands.
// The later tests turn to those commands, through ParseCommandLine without a table and through
// Commands(), and check thread counts, help texts and option names.
constexpr OptionSpec kThingOptions[] = {
    {.longName = "force", .shortName = 'f', .help = "replace"},
    {.longName = "output", .shortName = 'o', .kind = ValueKind::kFile, .valueName = "OUT", .help = "write to OUT"},
    {.longName = "tag", .shortName = 't', .kind = ValueKind::kWord, .valueName = "TAG", .help = "t", .repeatable = true},
    {.longName = "format", .kind = ValueKind::kWord, .valueName = "F", .help = "f", .choices = "fasta fastq raw"},
    {.longName = "frame", .kind = ValueKind::kInteger, .valueName = "N", .help = "n", .minimum = 1, .maximum = 3},
    {.longName = "frames-all", .help = "all frames"},
};
// An option that thing lacks and other has: the parser can then say where --png belongs instead of
// calling it unknown.
constexpr OptionSpec kOtherOptions[] = {
    {.longName = "png", .kind = ValueKind::kFile, .valueName = "CHART", .help = "chart"},
};

int RunNothing(const Invocation&) {
    return 0;
}

// Runs as the .check of thing. Without -o the value is an empty optional, which never equals "x",
// so only a given "x" is refused.
void RefuseOutputNamedX(const Invocation& invocation) {
    if (invocation.Value("output") == "x") {
        throw UsageError("thing: not x");
    }
}

// One command for each operand rule: thing takes one or more files, other takes none and pair
// exactly two. The minimum of thing is left to its default, and the case "no_operand" shows that
// it is not zero.
constexpr CommandSpec kTable[] = {
    {.name = "thing",
     .summary = "does things",
     .options = kThingOptions,
     .operands = {.maximum = OperandRule::kMany},
     .example = "$ thing a\n",
     .run = RunNothing,
     .check = RefuseOutputNamedX},
    {.name = "other", .summary = "other", .options = kOtherOptions, .operands = {.minimum = 0, .maximum = 0},
     .run = RunNothing},
    {.name = "pair", .summary = "pair", .operands = {.minimum = 2, .maximum = 2}, .run = RunNothing},
};

// An empty list leaves just the program's name, as when the tool is called bare. The argv pointers
// point into words, which lives until the parser has returned.
Invocation Parse(std::vector<std::string> words) {
    std::vector<const char*> argv = {"quenlix-cli"};
    // By reference, as c_str() of a copy would dangle after each turn of the loop.
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), kTable);
}

using Given = std::map<std::string, std::vector<std::string>, std::less<>>;

// The first word must be the command's name, as the test compares it with the parsed command. In
// given, each long name maps to its values in the order they came, and a flag adds an empty string
// each time it appears.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> words;
    Given given;
    std::vector<std::string> operands;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineAccepts : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(CommandLineAccepts, OptionsAndOperandsAsGiven) {
    const AcceptedCase& c = GetParam();
    const Invocation invocation = Parse(c.words);
    EXPECT_EQ(invocation.action, Action::kRun);
    // Stops the test here, as the next line follows the pointer.
    ASSERT_NE(invocation.command, nullptr);
    EXPECT_EQ(invocation.command->name, c.words.front());
    // Compares the whole map, so an option that was not given must be absent from it, not present
    // with an empty list.
    EXPECT_EQ(invocation.given, c.given);
    EXPECT_EQ(invocation.operands, c.operands);
}

// In -fo OUT the f is a flag and o takes the next word; in -oOUT the rest of the word is the
// value. --out fits only output, and --frame is taken as itself although frames-all begins the
// same way. In -o -f the second word is the value of output, so force is not recorded.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineAccepts,
    ::testing::Values(
        AcceptedCase{"options_between_operands", {"thing", "a", "-f", "b"}, {{"force", {""}}}, {"a", "b"}},
        AcceptedCase{"cluster_with_value_after", {"thing", "-fo", "OUT", "a"}, {{"force", {""}}, {"output", {"OUT"}}},
                     {"a"}},
        AcceptedCase{"value_attached_to_letter", {"thing", "-oOUT", "a"}, {{"output", {"OUT"}}}, {"a"}},
        AcceptedCase{"long_with_equals", {"thing", "--output=OUT", "a"}, {{"output", {"OUT"}}}, {"a"}},
        AcceptedCase{"long_abbreviated", {"thing", "--out", "OUT", "a"}, {{"output", {"OUT"}}}, {"a"}},
        AcceptedCase{"exact_name_beats_longer_one", {"thing", "--frame", "2", "a"}, {{"frame", {"2"}}}, {"a"}},
        AcceptedCase{"double_dash_ends_options", {"thing", "--", "-f", "-"}, {}, {"-f", "-"}},
        AcceptedCase{"dash_is_an_operand", {"thing", "-", "-t", "x", "--tag=y"}, {{"tag", {"x", "y"}}}, {"-"}},
        AcceptedCase{"value_may_look_like_an_option", {"thing", "-o", "-f", "a"}, {{"output", {"-f"}}}, {"a"}},
        AcceptedCase{"flag_given_twice", {"thing", "-f", "a", "--force"}, {{"force", {"", ""}}}, {"a"}},
        AcceptedCase{"choice_and_range_ends", {"thing", "--format", "raw", "--frame=3", "a"},
                     {{"format", {"raw"}}, {"frame", {"3"}}}, {"a"}},
        AcceptedCase{"operand_order_kept", {"thing", "c", "a", "b"}, {}, {"c", "a", "b"}},
        AcceptedCase{"no_operands_allowed", {"other", "--png", "c.png"}, {{"png", {"c.png"}}}, {}},
        AcceptedCase{"exactly_two", {"pair", "a", "b"}, {}, {"a", "b"}}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

struct RejectedCase {
    const char* name;
    std::vector<std::string> words;
    std::string message;  // the whole message
};

void PrintTo(const RejectedCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineRejects : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(CommandLineRejects, WithAMessageThatSaysWhy) {
    try {
        // The result is dropped, as only the exception counts. One of another type passes the
        // catch below and is reported by GoogleTest as a failure.
        Parse(GetParam().words);
        FAIL() << "accepted";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// --fr=1 is cut at the "=", and fr then fits both frame and frames-all. A repeated --output or an
// empty value is reported under the letter -o, while a missing value is reported as the option was
// typed. 99999999999999999999 is past the largest 64-bit number, about 1.8 * 10^19 unsigned, and
// gets the same message as a number out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRejects,
    ::testing::Values(
        RejectedCase{"nothing", {}, "no command given"},
        RejectedCase{"unknown_command", {"frob", "a"}, "unknown command 'frob'"},
        RejectedCase{"unknown_option_alone", {"--bogus"}, "unknown option '--bogus'"},
        RejectedCase{"unknown_letter", {"thing", "a", "-x"}, "unknown option '-x'"},
        RejectedCase{"unknown_letter_in_cluster", {"thing", "--force", "-fx", "a"}, "unknown option '-x'"},
        RejectedCase{"unknown_long", {"thing", "--fast=2", "a"}, "unknown option '--fast'"},
        RejectedCase{"option_of_another_command", {"thing", "--png", "c", "a"},
                     "thing: has no --png (--png goes with other only)"},
        RejectedCase{"ambiguous_prefix", {"thing", "--fr=1", "a"},
                     "option '--fr' is ambiguous; possibilities: --frame --frames-all"},
        RejectedCase{"flag_with_value", {"thing", "--force=yes", "a"}, "option '--force' takes no value"},
        RejectedCase{"value_missing_short", {"thing", "a", "-o"}, "option '-o' needs a file name"},
        RejectedCase{"value_missing_long", {"thing", "a", "--output"}, "option '--output' needs a file name"},
        RejectedCase{"number_missing", {"thing", "a", "--frame"}, "option '--frame' needs a whole number"},
        RejectedCase{"empty_file_name", {"thing", "--output=", "a"}, "option '-o' needs a file name"},
        RejectedCase{"value_given_twice", {"thing", "-o", "x", "-oy", "a"}, "option '-o' is given twice"},
        RejectedCase{"number_below_range", {"thing", "--frame=0", "a"},
                     "option '--frame' takes a whole number from 1 to 3, not '0'"},
        RejectedCase{"number_with_tail", {"thing", "--frame", "2x", "a"},
                     "option '--frame' takes a whole number from 1 to 3, not '2x'"},
        RejectedCase{"number_past_64_bits", {"thing", "--frame", "99999999999999999999", "a"},
                     "option '--frame' takes a whole number from 1 to 3, not '99999999999999999999'"},
        RejectedCase{"word_not_a_choice", {"thing", "--format=fastx", "a"},
                     "option '--format' takes one of: fasta fastq raw, not 'fastx'"},
        RejectedCase{"no_operand", {"thing", "-f"}, "thing: no FILE given"},
        RejectedCase{"operand_where_none_goes", {"other", "x"}, "other: takes no FILE ('x' given)"},
        RejectedCase{"too_few", {"pair", "a"}, "pair: needs 2 FILEs"},
        RejectedCase{"too_many", {"pair", "a", "b", "c"}, "pair: takes at most 2 FILEs"},
        RejectedCase{"command_check_runs", {"thing", "-o", "x", "a"}, "thing: not x"}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return info.param.name; });

// Help and version skip the operand checks: `thing --help` needs no FILE.
TEST(CommandLineActions, HelpAndVersionWhereverAsked) {
    // --he is a unique beginning of --help, and -fh finds h behind a flag in a cluster. pair needs
    // two files, yet --version is accepted with none. A command named after --help or help turns
    // the tool's help into that command's.
    const std::vector<std::pair<std::vector<std::string>, Action>> cases = {
        {{"--help"}, Action::kToolHelp},      {{"-h"}, Action::kToolHelp},
        {{"--he"}, Action::kToolHelp},        {{"--version"}, Action::kVersion},
        {{"thing", "--help"}, Action::kCommandHelp}, {{"thing", "-fh"}, Action::kCommandHelp},
        {{"pair", "--version"}, Action::kVersion},    {{"--help", "pair"}, Action::kCommandHelp},
        {{"help"}, Action::kToolHelp},                {{"help", "pair"}, Action::kCommandHelp},
    };
    for (const auto& [words, action] : cases) {
        SCOPED_TRACE(words.front() + (words.size() > 1 ? " " + words[1] : ""));
        const Invocation invocation = Parse(words);
        EXPECT_EQ(invocation.action, action);
        // Only this action promises a command, so the pointer is looked at in no other case.
        if (action == Action::kCommandHelp) {
            ASSERT_NE(invocation.command, nullptr);
            // The command is the second word after --help or help, and the first word otherwise.
            EXPECT_EQ(invocation.command->name, words.front() == "--help" || words.front() == "help" ? words[1] : words.front());
        }
    }
}

// A mistake in a command's words names that command, whose help the
// message then points at; the tool's own words name none.
TEST(CommandLineActions, UsageErrorsNameTheCommandWhoseWordsAreWrong) {
    // RefuseOutputNamedX gives its error nothing but a message, yet the error arrives with thing
    // as its command. "help pair thing" has one word too many for help itself, so it names no
    // command, although both words are commands.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"thing", "--fast", "a"}, "thing"}, {{"pair", "a"}, "pair"},  {{"thing", "-o", "x", "a"}, "thing"},
        {{"frob", "a"}, ""},                 {{"--bogus"}, ""},         {{"help", "frob"}, ""},
        {{"help", "pair", "thing"}, ""},
    };
    for (const auto& [words, command] : cases) {
        SCOPED_TRACE(words.front());
        try {
            Parse(words);
            // Records the failure and goes on with the next case, where FAIL would leave the test.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.Command(), command) << error.what();
        }
    }
}

// GNU getopt stops at the first operand under POSIXLY_CORRECT; the tool's
// options and operands mix all the same.
TEST(CommandLineActions, OptionsAfterOperandsEvenUnderPosixlyCorrect) {
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // Stopping at the first operand would leave four of them: a, -o, OUT and b. The variable is
    // removed right after parsing, before the checks, so the tests that follow in this process do
    // not see it.
    const Invocation invocation = Parse({"thing", "a", "-o", "OUT", "b"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(invocation.operands, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(invocation.Value("output"), "OUT");
}

TEST(CommandLineAccessors, TypedValuesByLongName) {
    const Invocation invocation = Parse({"thing", "-t", "x", "--frame=2", "-t", "y", "b", "-o", "a", "c"});
    EXPECT_FALSE(invocation.Flag("force"));
    // Looked up by the full long name: the frame that was given does not count as frames-all.
    EXPECT_FALSE(invocation.Flag("frames-all"));
    EXPECT_EQ(invocation.Values("tag"), (std::vector<std::string>{"x", "y"}));
    // Of several values, Value gives the last and Values gives them all in order.
    EXPECT_EQ(invocation.Value("tag"), "y");
    // A declared option that was not given yields an empty optional; one the command does not
    // declare throws, as the next test shows.
    EXPECT_EQ(invocation.Value("format"), std::nullopt);
    EXPECT_EQ(invocation.Integer("frame"), 2);
    // The second argument is a fallback, used only when the option was not given: here 2 was,
    // while the next line gets 1.
    EXPECT_EQ(invocation.Integer("frame", 1), 2);
    EXPECT_EQ(Parse({"thing", "a"}).Integer("frame", 1), 1);
    EXPECT_EQ(invocation.Value("output"), "a");
    EXPECT_EQ(invocation.operands, (std::vector<std::string>{"b", "c"}));
}

TEST(CommandLineAccessors, AskingForAnUndeclaredOrMistypedOptionIsAFaultOfTheProgram) {
    const Invocation invocation = Parse({"thing", "-f", "a"});
    EXPECT_TRUE(invocation.Flag("force"));
    // One of the common options, so it counts as declared although the options of thing do not
    // list it.
    EXPECT_FALSE(invocation.Flag("help"));
    // The name is misspelt on purpose. A wrong name in the program's code must surface as a
    // logic_error, apart from the UsageError that a user's mistake causes.
    EXPECT_THROW(invocation.Flag("forse"), std::logic_error);
    EXPECT_THROW(invocation.Value("png"), std::logic_error);  // another command's
    // A flag has no value to ask for, even when it was given. Likewise tag below holds words, so
    // Integer refuses it although no tag was given.
    EXPECT_THROW(invocation.Value("force"), std::logic_error);
    EXPECT_THROW(invocation.Integer("tag"), std::logic_error);
}

// --- the real table ---

// The threads of a command: -j beats the environment, which counts only as
// a number from 1 to 256; a command without -j still takes the environment.
TEST(CommandLineThreads, TheOptionBeatsTheEnvironmentWhichMustBeANumber) {
    // The environment's value comes in as an argument, with nullptr for a variable that is not
    // set, so the test does not touch the real environment. SettleThreads runs on the parsed
    // Invocation and writes the count into it.
    const auto threadsOf = [](std::vector<std::string> words, const char* environment) {
        std::vector<const char*> argv = {"quenlix-cli"};
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        Invocation invocation = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        SettleThreads(invocation, environment);
        return invocation.threads;
    };
    EXPECT_EQ(threadsOf({"encode", "-j", "3", "a"}, "5"), 3U);
    EXPECT_EQ(threadsOf({"pool", "--threads=2", "a"}, nullptr), 2U);
    // The option settles the count, so an unusable value in the environment does no harm.
    EXPECT_EQ(threadsOf({"recover", "a", "-j", "7"}, "x"), 7U);
    EXPECT_EQ(threadsOf({"encode", "a"}, "5"), 5U);
    // 0 means that neither the option nor the environment gave a count.
    EXPECT_EQ(threadsOf({"encode", "a"}, nullptr), 0U);
    // A bad value in the environment is passed over without an error, while 0 and 257 given with
    // -j below are usage errors.
    for (const char* bad : {"0", "257", "two", "", "-3"}) {
        EXPECT_EQ(threadsOf({"translate", "a"}, bad), 0U) << '"' << bad << '"';
    }
    for (const char* bad : {"0", "257", "x"}) {
        const char* argv[] = {"quenlix-cli", "spectrum", "-j", bad, "a"};
        // The 5 counts the words in argv, the program's name included, and must change with them.
        EXPECT_THROW(ParseCommandLine(5, argv), UsageError) << bad;
    }
}

class EachCommand : public ::testing::TestWithParam<const CommandSpec*> {};

std::vector<const CommandSpec*> AllCommands() {
    std::vector<const CommandSpec*> all;
    // By reference, as the pointers must lead to the table's own entries and not to a loop copy
    // that is gone after each turn.
    for (const CommandSpec& command : Commands()) {
        all.push_back(&command);
    }
    return all;
}

TEST_P(EachCommand, HasItsOwnHelpWithItsOptionsAndAnExample) {
    const CommandSpec& command = *GetParam();
    const std::string help = CommandHelpText(command);
    EXPECT_TRUE(help.starts_with("Usage: quenlix-cli " + std::string(command.name) + " ")) << help;
    for (const OptionSpec& option : command.options) {
        EXPECT_NE(help.find("--" + std::string(option.longName)), std::string::npos) << option.longName;
        EXPECT_FALSE(option.help.empty()) << option.longName << " has no help text";
    }
    // The example has to open with a shell line, "$ " indented by two spaces, right under its
    // heading.
    const std::size_t example = help.find("\nExample:\n  $ ");
    // Must hold before going on: the position is used below both as the start of a search and as
    // the length of the text to measure.
    ASSERT_NE(example, std::string::npos) << help;
    // Searching from the example onwards keeps the usage line at the top, which holds the same
    // words, from passing for it.
    EXPECT_NE(help.find("quenlix-cli " + std::string(command.name) + " ", example), std::string::npos) << help;
    EXPECT_EQ(help.find("Commands:"), std::string::npos) << "the whole tool's help";
    // Everything but the example's shell lines fits a terminal of 80 columns.
    std::istringstream lines(help.substr(0, example));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79U) << line;
    }
    // The line break and indent before the name and the space after it make this match an entry of
    // the list, not the name inside a sentence or a longer name.
    EXPECT_NE(HelpText().find("\n  " + std::string(command.name) + " "), std::string::npos)
        << "missing from quenlix-cli --help";
}

TEST(CommandLineHelp, ToolHelpFitsEightyColumns) {
    std::istringstream lines(HelpText());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79U) << line;
    }
}

TEST_P(EachCommand, OptionNamesAreUniqueAndValueOptionsNameTheirValue) {
    const CommandSpec& command = *GetParam();
    std::set<std::string_view> longNames;
    std::set<char> letters;
    // The command's options and the common ones go through the same two sets, so a command that
    // declares help or its letter again fails here.
    for (std::span<const OptionSpec> options : {command.options, CommonOptions()}) {
        for (const OptionSpec& option : options) {
            EXPECT_TRUE(longNames.insert(option.longName).second) << "--" << option.longName << " twice";
            // 0 means the option has no letter; many options may share that, so it stays out of
            // the set.
            if (option.shortName != 0) {
                EXPECT_TRUE(letters.insert(option.shortName).second) << "-" << option.shortName << " twice";
            }
            // Holds both ways: a flag must not name a value, and every other kind must.
            EXPECT_EQ(option.kind == ValueKind::kNone, option.valueName.empty()) << option.longName;
        }
    }
    EXPECT_NE(command.run, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, EachCommand, ::testing::ValuesIn(AllCommands()),
                         [](const ::testing::TestParamInfo<const CommandSpec*>& info) {
                             std::string name(info.param->name);
                             for (char& c : name) {
                                 // GoogleTest allows only letters, digits and underscores in these
                                 // names, so a "-" in a command's name would become "_". The cast
                                 // matters because isalnum is undefined for negative char values.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace quenlix::cli
