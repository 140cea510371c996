// Every command that reads files refuses to write into one of them, whatever
// the output's way there: -o by name or through a link, --report, --png,
// standard output appending to the input (>>), /dev/stdout, standard input
// that is the output file. Refused before a byte is written, with the raw
// commands' words, and the input stays as it was.

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

// Each test gets its own small chain of files: data.bin is made into the pool p.fa, and p.fa into
// the reads r.fa, so each command has an input of a kind it accepts. The commands name these files
// without a folder, while the checks go through Path(), so the working directory has to be the
// scratch folder.
class CliOwnInputOfEveryCommand : public CliScratchFolder {
protected:
    void SetUp() override {
        CliScratchFolder::SetUp();
        WriteFile(Path("t.fa"), ">one\nACGTACGTTTGA\n>two\nGGGTTTCCCAAA\n");
        WriteFile(Path("t.fq"), "@one\nACGTACGT\n+\nIIIIIIII\n");
        WriteFile(Path("data.bin"), RandomBytes(2000, 7));
        // An ASSERT here, because a fatal failure in SetUp makes GoogleTest skip the test body;
        // the cases would otherwise run on files that were never made.
        ASSERT_EQ(RunCli({"pool", "-o", "p.fa", "data.bin"}).status, 0);
        ASSERT_EQ(RunCli({"simulate", "--coverage", "4", "-o", "r.fa", "p.fa"}).status, 0);
        // A relative link target is resolved from the folder of the link, so link.fa leads to the
        // t.fa beside it.
        std::filesystem::create_symlink("t.fa", Path("link.fa"));
        // A hard link needs an existing file, hence its place after simulate. It is a second name
        // of the same file with no link to follow, so comparing resolved paths would not show that
        // the two are one.
        std::filesystem::create_hard_link(Path("r.fa"), Path("hard.fa"));
    }
};

struct OwnInputCase {
    // Becomes part of the test's name: letters, digits and underscores only, and unique within its
    // suite.
    const char* name;
    std::vector<std::string> arguments;
    // Also the name expected in the error message, unless standard input is the input.
    std::string input;             // the file that must stay as it was
    bool appendStandardOutput;     // standard output opened on `input` for appending (>>)
    bool standardInputIsTheInput;  // standard input opened on `input` (< input)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OwnInputCase; without it a failure would print the struct as raw bytes.
void PrintTo(const OwnInputCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds only the parameter interface, since the fixture already brings in the GoogleTest base
// class; TestWithParam would bring in a second one.
class CliOwnInputCases : public CliOwnInputOfEveryCommand, public ::testing::WithParamInterface<OwnInputCase> {};

TEST_P(CliOwnInputCases, IsRefusedAndTheInputStaysAsItWas) {
    const OwnInputCase& c = GetParam();
    const std::string before = ReadFile(Path(c.input));
    // Taken after SetUp and before the run, so any name that appears or vanishes later is the
    // command's doing.
    const std::set<std::string> names = NamesIn(dir_);
    CliOptions options;
    if (c.appendStandardOutput) options.appendOutputFile = Path(c.input).string();
    if (c.standardInputIsTheInput) options.inputFile = Path(c.input).string();
    const CliRun run = RunCli(c.arguments, options);
    EXPECT_EQ(run.status, 1) << run.err;
    // The message blames the input, not the output: transcribe_through_a_link writes to link.fa
    // but must name t.fa. An input read as "-" has no name to give.
    const std::string blamed = c.standardInputIsTheInput ? "standard input" : c.input;
    // Compares the whole error text, so an additional warning or a second message fails too.
    EXPECT_EQ(run.err, "quenlix-cli: " + blamed + ": input file is output file\n");
    EXPECT_EQ(ReadFile(Path(c.input)), before);
    // Catches outputs other than the input: recover_report_by_name must not leave its "-o x"
    // behind.
    EXPECT_EQ(NamesIn(dir_), names);
}

// The cases that name an output file pass -f, so the refusal has to hold even with that option.
INSTANTIATE_TEST_SUITE_P(
    RecordFormats, CliOwnInputCases,
    ::testing::Values(
        OwnInputCase{"revcomp_appended", {"revcomp", "t.fa"}, "t.fa", true, false},
        OwnInputCase{"revcomp_lines_appended", {"revcomp", "--format", "lines", "t.fa"}, "t.fa", true, false},
        OwnInputCase{"transcribe_fasta_appended", {"transcribe", "--format", "fasta", "t.fa"}, "t.fa", true, false},
        OwnInputCase{"translate_fasta_appended", {"translate", "--format", "fasta", "t.fa"}, "t.fa", true, false},
        OwnInputCase{"decode_fasta_to_appended_stdout",
                     {"decode", "--format", "fasta", "-o", "-", "t.fa"}, "t.fa", true, false},
        OwnInputCase{"revcomp_fastq_by_name", {"revcomp", "-f", "-o", "t.fq", "t.fq"}, "t.fq", false, false},
        OwnInputCase{"transcribe_through_a_link",
                     {"transcribe", "--format", "fasta", "-f", "-o", "link.fa", "t.fa"}, "t.fa", false, false},
        OwnInputCase{"translate_strict_by_name", {"translate", "--strict", "-f", "-o", "t.fa", "t.fa"}, "t.fa", false,
                     false},
        OwnInputCase{"decode_fasta_by_name", {"decode", "--format", "fasta", "-f", "-o", "t.fa", "t.fa"}, "t.fa",
                     false, false},
        OwnInputCase{"spectrum_chart_over_records",
                     {"spectrum", "--format", "fasta", "-f", "--png", "t.fa", "t.fa"}, "t.fa", false, false},
        OwnInputCase{"spectrum_records_appended", {"spectrum", "--format", "fasta", "t.fa"}, "t.fa", true, false},
        OwnInputCase{"revcomp_standard_input_appended", {"revcomp", "-"}, "t.fa", true, true},
        OwnInputCase{"translate_standard_input_by_name",
                     {"translate", "--format", "fasta", "-f", "-o", "t.fa", "-"}, "t.fa", false, true}),
    [](const ::testing::TestParamInfo<OwnInputCase>& info) { return info.param.name; });

// recover_second_input puts the clash on the second of two inputs, so checking the first alone is
// not enough. In recover_to_dev_stdout the output's name says nothing of r.fa; it leads there only
// because standard output is open on that file.
INSTANTIATE_TEST_SUITE_P(
    Pools, CliOwnInputCases,
    ::testing::Values(
        OwnInputCase{"pool_by_name", {"pool", "-f", "-o", "data.bin", "data.bin"}, "data.bin", false, false},
        OwnInputCase{"pool_appended", {"pool", "data.bin"}, "data.bin", true, false},
        OwnInputCase{"pool_standard_input_appended", {"pool", "-"}, "data.bin", true, true},
        OwnInputCase{"simulate_by_name", {"simulate", "-f", "-o", "p.fa", "p.fa"}, "p.fa", false, false},
        OwnInputCase{"simulate_appended", {"simulate", "p.fa"}, "p.fa", true, false},
        OwnInputCase{"check_appended", {"check", "p.fa"}, "p.fa", true, false},
        OwnInputCase{"recover_by_name", {"recover", "-f", "-o", "r.fa", "r.fa"}, "r.fa", false, false},
        OwnInputCase{"recover_through_a_hard_link", {"recover", "-f", "-o", "hard.fa", "r.fa"}, "r.fa", false, false},
        OwnInputCase{"recover_report_by_name", {"recover", "-f", "--report", "r.fa", "-o", "x", "r.fa"}, "r.fa", false,
                     false},
        OwnInputCase{"recover_second_input", {"recover", "-f", "-o", "p.fa", "r.fa", "p.fa"}, "p.fa", false, false},
        OwnInputCase{"recover_to_appended_stdout", {"recover", "-o", "-", "r.fa"}, "r.fa", true, false},
        OwnInputCase{"recover_to_dev_stdout", {"recover", "-o", "/dev/stdout", "r.fa"}, "r.fa", true, false}),
    [](const ::testing::TestParamInfo<OwnInputCase>& info) { return info.param.name; });

// The name a pool records is an output too: with -f, recover refuses to
// write it over the reads it is reading.
TEST_F(CliOwnInputOfEveryCommand, RecordedNameThatIsAnInputIsRefused) {
    // A folder of its own keeps the original reads.fa apart from the simulated reads, which take
    // the same name one level up.
    std::filesystem::create_directory(Path("made"));
    WriteFile(Path("made") / "reads.fa", RandomBytes(900, 3));
    // Run from inside the folder, so that pool is given the bare name reads.fa.
    std::filesystem::current_path(Path("made"));
    ASSERT_EQ(RunCli({"pool", "-o", "../pool.fa", "reads.fa"}).status, 0);
    // Back before simulate, whose reads.fa must land in the scratch folder, where the recorded
    // name will meet it.
    std::filesystem::current_path(dir_);
    ASSERT_EQ(RunCli({"simulate", "-o", "reads.fa", "pool.fa"}).status, 0);
    const std::string reads = ReadFile(Path("reads.fa"));
    // No -o here: the output name can come only from the pool's record.
    const CliRun run = RunCli({"recover", "-f", "reads.fa"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quenlix-cli: reads.fa: input file is output file\n");
    EXPECT_EQ(ReadFile(Path("reads.fa")), reads);
}

// The same commands with an output of their own still run: the rule refuses
// only the input itself.
TEST_F(CliOwnInputOfEveryCommand, OutputsBesideTheInputsStillWork) {
    // None of the outputs in this test exists beforehand, so no command needs -f.
    EXPECT_EQ(RunCli({"revcomp", "-o", "rc.fa", "t.fa"}).status, 0);
    EXPECT_EQ(RunCli({"simulate", "-o", "r2.fa", "p.fa"}).status, 0);
    const CliRun recovered = RunCli({"recover", "-o", "back.bin", "--report", "report.tsv", "r.fa", "r2.fa"});
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    // Two sets of reads from one pool must give back the exact bytes, which shows that recover did
    // its work and did not merely exit with 0.
    EXPECT_EQ(ReadFile(Path("back.bin")), ReadFile(Path("data.bin")));
    CliOptions toFile;
    // Standard output opened on a file is fine as long as that file is not an input.
    toFile.outputFile = Path("check.txt").string();
    EXPECT_EQ(RunCli({"check", "p.fa"}, toFile).status, 0);
}

}  // namespace
}  // namespace quenlix::clitest
