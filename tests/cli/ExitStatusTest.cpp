// Every exit status of quenlix-cli and its messages, as a table: bad usage
// (2) touches no file, a file that cannot be read or a name that cannot be
// restored from (1) is named in the message, and only the outputs of the
// files that worked appear.

#include <set>

#include "CliTestSupport.h"
#include "cli/CommandLine.h"

namespace quenlix::clitest {
namespace {

// One row of the table: the words of the command line and what they must lead to. The last two
// members have defaults, so a row that creates nothing and checks no output leaves them off.
struct StatusCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Looked for anywhere in the text, so an empty string matches whatever is printed; for status
    // 0 the test itself demands silence.
    std::string errorPart;              // what standard error must hold
    // Compared exactly, unlike the two message parts: a name too many fails as surely as one that
    // is absent.
    std::set<std::string> created = {};  // the new names in the folder
    std::string outputPart = "";         // what standard output must hold
};

// Failures name the case, not its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

// Every row gets a folder filled afresh, so an output of one row can't be in the way of the next
// and the rows may run in any order.
class CliExitStatus : public CliScratchFolder, public ::testing::WithParamInterface<StatusCase> {
protected:
    // This override replaces the base's SetUp, so it has to call it, and before the first file is
    // written.
    void SetUp() override {
        CliScratchFolder::SetUp();
        WriteFile(Path("a"), "abc");
        WriteFile(Path("b"), "xyz");
        WriteFile(Path("t.dna"), "ATGAATGTATGC");
        WriteFile(Path("abcd"), "ATGA");             // four characters: nothing left to name
        // The literal is in two pieces because a, b and c are hex digits: joined, they would be
        // read as part of the \xA9 escape. The name with .dna needs no split, since a dot ends the
        // escape.
        WriteFile(Path("\xC3\xA9" "abc"), "ATGA");   // "éabc": five bytes, but four characters
        WriteFile(Path("\xC3\xA9.dna"), "ATGA");     // "é.dna": five characters
        // A name that looks like an option, for the row that passes it after "--".
        WriteFile(Path("-dash"), "abc");
        std::filesystem::create_directory(Path("folder"));
    }
};

// Runs the row's command once and checks status, both streams and the folder. All checks are
// EXPECTs, so one failing row shows everything that went wrong with it.
TEST_P(CliExitStatus, StatusMessageAndFilesAsExpected) {
    const StatusCase& c = GetParam();
    // Taken before the run; afterwards the inputs couldn't be told from what the command wrote.
    const std::set<std::string> before = NamesIn(dir_);
    const CliRun run = RunCli(c.arguments);

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << "standard error: " << run.err;
    if (c.status == 0) {
        EXPECT_EQ(run.err, "") << "a successful run prints nothing on standard error";
    }
    if (c.status == 2) {
        // The hint points at the help of the command whose words are wrong.
        const bool command = !c.arguments.empty() && quenlix::cli::FindCommand(c.arguments[0]) != nullptr;
        // For {"encode", "-x", "a"} the hint must name "encode --help"; "frobnicate" is no command
        // and an empty line has no first word, so both get plain "--help".
        const std::string help = command ? c.arguments[0] + " --help" : "--help";
        EXPECT_NE(run.err.find("Try 'quenlix-cli " + help + "'"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_NE(run.out.find(c.outputPart), std::string::npos) << "standard output: " << run.out;

    // The names from before stay in the set, so an input that vanished fails too. With status 2
    // and nothing in created, this is what shows that bad usage left no new file. Only names are
    // compared, not contents.
    std::set<std::string> expected = before;
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(NamesIn(dir_), expected);
}

// Ends in the line break, so a longer version that merely starts with this one doesn't match.
const std::string kVersionLine = std::string("quenlix-cli ") + QUENLIX_VERSION + "\n";

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. Decode drops the last four characters of a name, counted as characters
// and not bytes: "t.dna" gives "t", and the six bytes of "\xC3\xA9.dna" are five characters and
// leave one. In the row with one missing file among three, status 1 still goes with both other
// outputs.
INSTANTIATE_TEST_SUITE_P(
    Table, CliExitStatus,
    ::testing::Values(
        // bad usage
        StatusCase{"no_command", {}, 2, "quenlix-cli: no command given"},
        StatusCase{"unknown_command", {"frobnicate", "a"}, 2, "unknown command 'frobnicate'"},
        StatusCase{"unknown_option", {"encode", "-x", "a"}, 2, "unknown option '-x'"},
        StatusCase{"unknown_long_option", {"encode", "--fast", "a"}, 2, "unknown option '--fast'"},
        StatusCase{"o_without_name", {"encode", "a", "-o"}, 2, "'-o' needs a file name"},
        StatusCase{"o_given_twice", {"encode", "-o", "x", "-o", "y", "a"}, 2, "given twice"},
        StatusCase{"o_with_two_files", {"encode", "-o", "out", "a", "b"}, 2, "-o goes with one FILE only"},
        StatusCase{"decode_o_with_two_files", {"decode", "-o", "-", "t.dna", "t.dna"}, 2, "one FILE only"},
        StatusCase{"encode_stdin_without_o", {"encode", "-"}, 2, "standard input has no name"},
        StatusCase{"decode_stdin_without_o", {"decode", "t.dna", "-"}, 2, "standard input has no name"},
        StatusCase{"spectrum_two_files", {"spectrum", "t.dna", "a"}, 2, "takes one FILE only"},
        StatusCase{"spectrum_no_file", {"spectrum"}, 2, "no FILE given"},
        StatusCase{"encode_no_file", {"encode", "-f"}, 2, "no FILE given"},
        StatusCase{"spectrum_with_o", {"spectrum", "-o", "x", "a"}, 2, "has no -o"},
        StatusCase{"png_outside_spectrum", {"encode", "--png", "c.png", "a"}, 2, "--png goes with spectrum only"},
        StatusCase{"png_to_standard_output", {"spectrum", "--png", "-", "a"}, 2, "--png needs a file name"},
        // a file that cannot be read or written, a name that cannot be restored from
        StatusCase{"missing_input", {"encode", "missing"}, 1, "quenlix-cli: missing: No such file or directory\n"},
        StatusCase{"folder_as_input", {"translate", "folder"}, 1, "quenlix-cli: folder: it is a folder"},
        StatusCase{"output_in_missing_folder", {"encode", "-o", "nowhere/x.dna", "a"}, 1,
                   "quenlix-cli: nowhere/x.dna: No such file or directory"},
        StatusCase{"folder_as_output", {"transcribe", "-f", "-o", "folder", "t.dna"}, 1,
                   "quenlix-cli: folder: it is a folder"},
        StatusCase{"name_of_four_characters", {"decode", "abcd"}, 1, "quenlix-cli: abcd: the name is too short"},
        StatusCase{"four_characters_in_five_bytes", {"decode", "\xC3\xA9" "abc"}, 1, "the name is too short"},
        StatusCase{"one_missing_among_three", {"encode", "a", "missing", "b"}, 1, "quenlix-cli: missing: ",
                   {"a.dna", "b.dna"}},
        // success
        StatusCase{"five_characters_in_six_bytes", {"decode", "\xC3\xA9.dna"}, 0, "", {"\xC3\xA9"}},
        StatusCase{"encode_two_files", {"encode", "a", "b"}, 0, "", {"a.dna", "b.dna"}},
        StatusCase{"decode_beside", {"decode", "t.dna"}, 0, "", {"t"}},
        StatusCase{"options_after_operands", {"transcribe", "t.dna", "-o", "r.rna"}, 0, "", {"r.rna"}},
        StatusCase{"clustered_short_options", {"translate", "-fo", "p.txt", "t.dna"}, 0, "", {"p.txt"}},
        StatusCase{"attached_o_value", {"translate", "-op.txt", "t.dna"}, 0, "", {"p.txt"}},
        StatusCase{"long_options", {"encode", "--force", "--output=x.dna", "a"}, 0, "", {"x.dna"}},
        StatusCase{"dash_dash_ends_options", {"encode", "--", "-dash"}, 0, "", {"-dash.dna"}},
        StatusCase{"help", {"--help"}, 0, "", {}, "Usage: quenlix-cli COMMAND"},
        StatusCase{"help_after_a_command", {"decode", "--help"}, 0, "", {}, "Usage: quenlix-cli decode [-f]"},
        StatusCase{"help_of_a_command_needs_no_file", {"spectrum", "-h"}, 0, "", {}, "--png CHART"},
        StatusCase{"help_then_a_command", {"--help", "translate"}, 0, "", {}, "Usage: quenlix-cli translate"},
        StatusCase{"version_after_a_command", {"encode", "--version"}, 0, "", {}, kVersionLine},
        StatusCase{"version", {"--version"}, 0, "", {}, kVersionLine}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quenlix::clitest
