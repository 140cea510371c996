// The bash completion as bash runs it: bash-completion finds the built
// script where the package installs it, and the completion of a few command
// lines is compared with what the shell should offer. A table of its own
// shows the completion of choices and of commands without operands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"
#include "cli/BashCompletion.h"

namespace quenlix::cli {
namespace {

// Runs the completion under a real bash and compares the sorted offers with the expected words.
// Complete is the path both fixtures share: it writes a driver script that sources this library,
// loads a completion, fills the COMP_ variables, calls the registered function and prints
// COMPREPLY. InstalledCompletion lets bash-completion find the built script in its search folders,
// while GeneratedCompletion sources a script made from kTable below. Both complete in a folder
// "work" that SetUp fills, since file names are among the offers.
constexpr const char* kBashCompletionLibrary = "/usr/share/bash-completion/bash_completion";

// Inside single quotes bash expands nothing. A quote in the word closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'. An empty word becomes '' and still
// counts as a word.
std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The words as bash hands them to a completion: "=" is a word of its own.
std::vector<std::string> SplitAtEquals(const std::vector<std::string>& words) {
    std::vector<std::string> split;
    for (const std::string& word : words) {
        // Only the first "=" splits: --output=no becomes --output, = and no, and a=b=c would
        // become a, = and b=c.
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            split.push_back(word);
        } else {
            split.push_back(word.substr(0, equals));
            split.push_back("=");
            // Empty for --format=, and kept, as it is then the word under the cursor.
            split.push_back(word.substr(equals + 1));
        }
    }
    return split;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs bash on `load` (which makes the completion of quenlix-cli known) and
// completes the command line `words` in `folder`, the cursor at the end of
// the last word; returns what the completion offers, sorted, or the error.
// The script is written beside the folder, not in it.
std::vector<std::string> Complete(const std::filesystem::path& folder, const std::string& load,
                                  const std::vector<std::string>& words) {
    // The same words in two forms: line keeps --output=no in one piece for COMP_LINE, wordList has
    // it split and quoted for COMP_WORDS.
    std::string line;
    std::string wordList;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    for (const std::string& word : SplitAtEquals(words)) {
        wordList += " " + Quoted(word);
    }
    // Inside the folder the script would itself be offered as a file name wherever an empty word
    // is completed.
    const std::filesystem::path script = folder.parent_path() / "complete.bash";
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before bash reads it. The function's name is cut out of what complete -p prints: from
    // "complete -F f quenlix-cli" the first expansion leaves "f quenlix-cli", the second "f".
    std::ofstream(script) << "source " << kBashCompletionLibrary << "\n"
                          << load << "\n"
                          << "registered=$(complete -p quenlix-cli) || { echo 'no completion for quenlix-cli'; exit 1; }\n"
                          << "function=${registered#*-F }; function=${function%% *}\n"
                          << "COMP_WORDS=(" << wordList << ")\n"
                          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                          << "COMP_LINE=" << Quoted(line) << "\n"
                          << "COMP_POINT=${#COMP_LINE}\n"
                          << "\"$function\" quenlix-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                          << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // Bash's error messages join the output, so they show in a failure and spoil the comparison.
    // If cd fails, bash does not start and the status is not 0.
    const std::string command = "cd " + Quoted(folder.string()) + " && bash --norc --noprofile " +
                                Quoted(script.string()) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // Reads until the other end of the pipe is closed; only then does pclose wait for the shell
    // and give its status.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> offered = Lines(output);
    // With an empty COMPREPLY, printf still writes one blank line; without this step "no offers"
    // would come back as one empty offer.
    offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
    // Byte order, so "--version" comes before "-f", and the expected lists must be written that
    // way. Duplicates stay and would fail the comparison.
    std::sort(offered.begin(), offered.end());
    return offered;
}

using Words = std::vector<std::string>;

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The last of the words is the one being completed, "" when the cursor stands after a
// space.
struct CompletionCase {
    const char* name;
    Words words;
    Words offered;
};

// GoogleTest finds this by its argument type and prints the case's name in place of the struct's
// bytes.
void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.name;
}

// ScratchFolder already brings the GoogleTest base class, so the parameter comes in through
// WithParamInterface and not through TestWithParam.
class InstalledCompletion : public quenlix::testing::ScratchFolder,
                            public ::testing::WithParamInterface<CompletionCase> {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        std::filesystem::create_directories(Path("work/data"));
        // "note.txt." fits only the second name. "-dash" looks like an option: it may be offered
        // after "--", but not when "-" asks for the options of spectrum.
        for (const char* name : {"note.txt", "note.txt.dna", "-dash"}) {
            quenlix::testing::WriteFile(Path("work") / name, "x");
        }
        // The package's place for it under a prefix of its own, which
        // bash-completion searches through XDG_DATA_DIRS.
        const std::string installed = QUENLIX_COMPLETION_INSTALL_DIR;
        // With share/bash-completion/completions as the folder, cutting the tail leaves share, the
        // part XDG_DATA_DIRS has to name. The check also keeps the subtraction of the two sizes
        // below from wrapping.
        const std::string tail = "/bash-completion/completions";
        ASSERT_TRUE(installed.ends_with(tail)) << installed << " is no folder that bash-completion searches";
        const std::filesystem::path prefix = Path("prefix");
        std::filesystem::create_directories(prefix / installed);
        std::filesystem::copy_file(QUENLIX_BASH_COMPLETION, prefix / installed / "quenlix-cli");
        load_ = "XDG_DATA_DIRS=" + Quoted((prefix / installed.substr(0, installed.size() - tail.size())).string()) +
                " BASH_COMPLETION_USER_DIR=/nonexistent __load_completion quenlix-cli";
    }

    // The bash line that Complete puts after sourcing the library. It holds the scratch path, so
    // SetUp has to build it for each test.
    std::string load_;
};

TEST_P(InstalledCompletion, OffersWhatTheCommandLineTakes) {
    EXPECT_EQ(Complete(Path("work"), load_, GetParam().words), GetParam().offered);
}

const Words kFilesStartingWithNo = {"note.txt", "note.txt.dna"};

INSTANTIATE_TEST_SUITE_P(
    Table, InstalledCompletion,
    ::testing::Values(
        CompletionCase{"commands", {"quenlix-cli", ""}, {"check", "decode", "encode", "pool", "recover", "revcomp", "simulate", "spectrum", "transcribe", "translate"}},
        CompletionCase{"command_prefix", {"quenlix-cli", "tr"}, {"transcribe", "translate"}},
        CompletionCase{"options_in_place_of_a_command", {"quenlix-cli", "--"}, {"--help", "--version"}},
        CompletionCase{"long_options_of_encode", {"quenlix-cli", "encode", "--"},
                       {"--force", "--help", "--output", "--quiet", "--threads", "--version"}},
        CompletionCase{"options_of_spectrum", {"quenlix-cli", "spectrum", "note.txt", "-"},
                       {"--force", "--format", "--help", "--png", "--quiet", "--threads", "--version", "-f", "-h", "-j", "-q"}},
        CompletionCase{"file_after_o", {"quenlix-cli", "encode", "-o", "no"}, kFilesStartingWithNo},
        CompletionCase{"folder_after_cluster", {"quenlix-cli", "translate", "-fo", "d"}, {"data"}},
        CompletionCase{"file_after_output_equals", {"quenlix-cli", "decode", "--output=no"}, kFilesStartingWithNo},
        CompletionCase{"file_after_png", {"quenlix-cli", "spectrum", "--png", "no"}, kFilesStartingWithNo},
        CompletionCase{"operand", {"quenlix-cli", "decode", "-f", "note.txt."}, {"note.txt.dna"}},
        CompletionCase{"operand_after_double_dash", {"quenlix-cli", "encode", "--", "-"}, {"-dash"}},
        CompletionCase{"command_after_help", {"quenlix-cli", "--help", "sp"}, {"spectrum"}},
        CompletionCase{"unknown_command", {"quenlix-cli", "frob", ""}, {}}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return info.param.name; });

// --- a table of its own: choices, numbers, no operands ---

int RunNothing(const Invocation&) {
    return 0;
}

// "fa" fits two of the choices and "r" the third. A flag and a letter that takes a value are both
// needed to tell the clusters -qr and -rq apart.
constexpr OptionSpec kReadOptions[] = {
    {.longName = "format", .kind = ValueKind::kWord, .valueName = "F", .help = "f", .choices = "fasta fastq raw"},
    {.longName = "frame", .shortName = 'r', .kind = ValueKind::kInteger, .valueName = "N", .help = "n"},
    {.longName = "quiet", .shortName = 'q', .help = "q"},
};
constexpr CommandSpec kTable[] = {
    {.name = "read", .options = kReadOptions, .operands = {.maximum = OperandRule::kMany}, .run = RunNothing},
    {.name = "status", .operands = {.minimum = 0, .maximum = 0}, .run = RunNothing},
};

class GeneratedCompletion : public quenlix::testing::ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        std::filesystem::create_directory(Path("work"));
        // Begins like the choices fasta and fastq, so a file name offered in place of a choice, or
        // beside it, is noticed.
        quenlix::testing::WriteFile(Path("work/fasta.fa"), "x");
        std::ofstream(Path("table.bash")) << BashCompletionScript(kTable);
    }
    // The relative path works because Complete changes into work before it starts bash, and
    // table.bash lies one level up.
    Words CompleteWith(const Words& words) { return Complete(Path("work"), "source ../table.bash", words); }
};

TEST_F(GeneratedCompletion, ChoicesNumbersAndCommandsWithoutOperands) {
    EXPECT_EQ(CompleteWith({"quenlix-cli", "read", "--format", "fa"}), (Words{"fasta", "fastq"})) << "no file names";
    EXPECT_EQ(CompleteWith({"quenlix-cli", "read", "--format", "r"}), (Words{"raw"}));
    EXPECT_EQ(CompleteWith({"quenlix-cli", "read", "--format="}), (Words{"fasta", "fastq", "raw"}));
    EXPECT_EQ(CompleteWith({"quenlix-cli", "read", "-r", ""}), Words{}) << "a number: no file names";
    EXPECT_EQ(CompleteWith({"quenlix-cli", "read", "-qr", ""}), Words{}) << "the value of the cluster's last letter";
    EXPECT_EQ(CompleteWith({"quenlix-cli", "read", "-rq", ""}), (Words{"fasta.fa"})) << "-r took q as its value";
    EXPECT_EQ(CompleteWith({"quenlix-cli", "read", "fa"}), (Words{"fasta.fa"}));
    EXPECT_EQ(CompleteWith({"quenlix-cli", "status", ""}), Words{});
    // The command declares no options of its own; these two are offered all the same.
    EXPECT_EQ(CompleteWith({"quenlix-cli", "status", "--"}), (Words{"--help", "--version"}));
}

}  // namespace
}  // namespace quenlix::cli
