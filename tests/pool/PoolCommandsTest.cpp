// quenlix-cli pool, recover, check and simulate as a user runs them, and
// their figures beside an independent tool (seqkit).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/CliRunner.h"
#include "PoolTestSupport.h"

namespace quenlix::pooltest {
namespace {

using clitest::RunCli;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string instead of raising an error, so a missing
// output shows up as a mismatch with the expected bytes. Binary mode keeps the comparison exact.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces whatever the file held. The stream is a temporary, closed at the end of the statement,
// so a program started on the next line finds all the bytes on disk.
void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each test in a folder of its own, which it works in.
class PoolCommands : public ::testing::Test {
protected:
    // The process id and the test name make up the folder's name, so tests run side by side in
    // several processes do not meet. Anything an earlier run left under the same name is removed
    // first. The working directory belongs to the whole process and is inherited by child
    // processes, which is why the tests can use bare file names.
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("quenlix-pool-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // Step out before deleting: the process would otherwise stand in a folder that no longer
        // exists.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    // Runs a shell line in the folder; "$Q" is the program. Returns its status.
    static int Shell(const std::string& line, std::string* out = nullptr) {
        // The line passes through two shells. The sh that popen starts strips the outer quotes,
        // and bash then sees the text as written, so "$Q" is expanded by bash. The program's path
        // is quoted because it may hold spaces.
        const std::string command = "Q='" + clitest::BuiltProgram() + "'; " + line;
        FILE* pipe = ::popen(("bash -c '" + Escaped(command) + "'").c_str(), "r");
        std::string text;
        char buffer[4096];
        // Read to the end before pclose, or a program with much to print could block on a full
        // pipe.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        const int status = ::pclose(pipe);
        if (out) *out = text;
        // A shell ended by a signal gives -1, which matches no expected status. Without pipefail,
        // a line ending in a pipeline reports the status of its last command.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Closes the quote, adds an escaped one and opens it again: it's becomes it'\''s. Needed
    // because the text is placed between single quotes in Shell.
    static std::string Escaped(const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out;
    }
    fs::path folder_, previous_;
};

// Both tests that use this also pass a fixed --seed, so the damage they expect to be repaired can
// be repeated.
constexpr const char* kHardRun = "--dropout 0.05 --substitution 0.005 --insertion 0.001 --deletion 0.001 --reverse 0.5";

TEST_F(PoolCommands, GzipFastqShuffledComesBackUnderTheRecordedName) {
    const std::string bytes = AsText(RandomBytes(300000, 21));
    fs::create_directories("data");
    WriteAll("data/photo.jpg", bytes);
    ASSERT_EQ(Shell("\"$Q\" pool -o pool.fa data/photo.jpg 2>density.txt"), 0);
    EXPECT_NE(ReadAll("density.txt").find("bits per letter"), std::string::npos);
    ASSERT_EQ(Shell(std::string("\"$Q\" simulate --seed 4 --fastq ") + kHardRun + " pool.fa 2>/dev/null | gzip > run.fastq.gz"), 0);
    fs::create_directories("out");
    // Standard input and a file together; the name recorded is the final component.
    ASSERT_EQ(Shell("cd out && gzip -dc ../run.fastq.gz | head -n 40000 > first.fq && gzip -dc ../run.fastq.gz | tail -n +40001 | gzip > rest.fq.gz && "
                    "\"$Q\" recover - rest.fq.gz < first.fq 2>/dev/null"), 0);
    EXPECT_EQ(ReadAll("out/photo.jpg"), bytes);
    // The pool was made from data/photo.jpg; a folder here would mean that the path had been kept
    // along with the name.
    EXPECT_FALSE(fs::exists("out/data"));
}

TEST_F(PoolCommands, FormatsOfThePoolAllRecover) {
    const std::string bytes = AsText(RandomBytes(20000, 22));
    WriteAll("file.bin", bytes);
    for (const char* format : {"fasta", "lines", "csv", "order", "tsv"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(Shell(std::string("\"$Q\" pool -f --format ") + format + " -o pool.txt file.bin 2>/dev/null"), 0);
        // The pool itself, each oligo read three times, is a read set.
        ASSERT_EQ(Shell("\"$Q\" recover -f -o back.bin pool.txt pool.txt pool.txt 2>/dev/null"), 0);
        EXPECT_EQ(ReadAll("back.bin"), bytes);
    }
    const std::string sheet = ReadAll("pool.txt");
    EXPECT_TRUE(sheet.starts_with("name\tsequence\tlength\tgc_percent\nfile.bin_000\t")) << sheet.substr(0, 80);
}

// The CSV sheets: their title lines, the columns of each, and names whose
// indices are zero-padded, so that sorting the names gives the pool order.
TEST_F(PoolCommands, CsvSheetsSortInPoolOrder) {
    WriteAll("file.bin", AsText(RandomBytes(20000, 31)));
    ASSERT_EQ(Shell("\"$Q\" pool -q -o pool.tsv --format tsv file.bin && \"$Q\" pool -q -o pool.csv --format csv file.bin && "
                    "\"$Q\" pool -q -o order.csv --format order file.bin"), 0);
    const std::string csv = ReadAll("pool.csv"), order = ReadAll("order.csv");
    EXPECT_TRUE(csv.starts_with("name,sequence,length,gc_percent\nfile.bin_000,")) << csv.substr(0, 80);
    EXPECT_TRUE(order.starts_with("pool_name,name,sequence\nfile.bin,file.bin_000,")) << order.substr(0, 80);
    // The same oligos, fields and figures as the TSV sheet, in its order.
    std::string fromTsv;
    ASSERT_EQ(Shell("tail -n +2 pool.tsv | awk -F\"\\t\" \"{ split(\\$1, p, \\\"_\\\"); printf \\\"file.bin_%03d,%s,%s,%s\\\\n\\\", p[2], \\$2, \\$3, \\$4 }\"", &fromTsv), 0);
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), fromTsv);
    std::string sorted, names;
    ASSERT_EQ(Shell("tail -n +2 order.csv | cut -d, -f2 | LC_ALL=C sort", &sorted), 0);
    ASSERT_EQ(Shell("tail -n +2 order.csv | cut -d, -f2", &names), 0);
    EXPECT_EQ(sorted, names);
    EXPECT_GT(std::count(names.begin(), names.end(), '\n'), 100);
    std::string columns;
    ASSERT_EQ(Shell("awk -F, \"{ print NF }\" order.csv | sort -u", &columns), 0);
    EXPECT_EQ(columns, "3\n");
}

TEST_F(PoolCommands, HeavyLossIsRefusedWithStatusThreeAndWritesNothing) {
    WriteAll("file.bin", AsText(RandomBytes(30000, 23)));
    ASSERT_EQ(Shell("\"$Q\" pool -o pool.fa file.bin 2>/dev/null && \"$Q\" simulate --dropout 0.3 pool.fa > reads.fa 2>/dev/null"), 0);
    // The original has to go first, or its presence could not be told from a file that recover had
    // written under the recorded name.
    fs::remove("file.bin");
    const clitest::CliRun run = RunCli({"recover", "--report", "report.json", "reads.fa"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_FALSE(fs::exists("file.bin"));
    EXPECT_NE(run.err.find("missing oligos: file.bin_"), std::string::npos) << run.err;
    // The report is written even though the recovery itself is refused.
    const std::string report = ReadAll("report.json");
    EXPECT_NE(report.find("\"oligos_missing\": "), std::string::npos);
    EXPECT_NE(report.find("\"state\": \"missing\""), std::string::npos);
}

// Past a small memory budget the reads go to an unnamed file in TMPDIR:
// the file comes back and nothing is left there; where no temporary file
// can be made, recover says so, exits with status 1 and writes nothing.
TEST_F(PoolCommands, ReadsPastTheMemoryBudgetRecoverOrFailClearly) {
    const std::string bytes = AsText(RandomBytes(30000, 25));
    WriteAll("file.bin", bytes);
    ASSERT_EQ(Shell(std::string("\"$Q\" pool -o pool.fa file.bin 2>/dev/null && \"$Q\" simulate --seed 5 ") + kHardRun +
                    " pool.fa > reads.fa 2>/dev/null"), 0);
    fs::create_directories("spill");
    for (const char* input : {"reads.fa", "- < reads.fa"}) {
        SCOPED_TRACE(input);
        // Lets the first recover run without -f, and makes sure the bytes compared afterwards come
        // from this pass.
        fs::remove("back.bin");
        std::string err;
        ASSERT_EQ(Shell(std::string("QUENLIX_RECOVER_MEMORY=65536 TMPDIR=\"$PWD/spill\" \"$Q\" recover -o back.bin ") + input + " 2>&1", &err), 0) << err;
        EXPECT_EQ(ReadAll("back.bin"), bytes);
        EXPECT_TRUE(fs::is_empty("spill"));
        // The folder "absent" is not created anywhere, so making the temporary file must fail.
        // With -f given, overwriting back.bin is allowed, so its old bytes surviving below shows
        // that a failed run leaves the target alone.
        ASSERT_EQ(Shell(std::string("QUENLIX_RECOVER_MEMORY=65536 TMPDIR=\"$PWD/absent\" \"$Q\" recover -f -o back.bin ") + input + " 2>&1", &err), 1);
        EXPECT_NE(err.find("temporary file in "), std::string::npos) << err;
        EXPECT_NE(err.find("nothing written"), std::string::npos) << err;
        EXPECT_EQ(ReadAll("back.bin"), bytes) << "the earlier file was replaced";
    }
    // Under the recorded name, which is not there yet: it does not appear.
    fs::remove("file.bin");
    std::string err;
    EXPECT_EQ(Shell("QUENLIX_RECOVER_MEMORY=65536 TMPDIR=\"$PWD/absent\" \"$Q\" recover reads.fa 2>&1", &err), 1) << err;
    EXPECT_FALSE(fs::exists("file.bin"));
}

TEST_F(PoolCommands, ARecordedNameNeverLeavesTheFolder) {
    // A pool made from standard input records no name: recover needs -o.
    ASSERT_EQ(Shell("head -c 500 /dev/urandom > f.bin && \"$Q\" pool - < f.bin > pool.fa 2>/dev/null"), 0);
    const clitest::CliRun run = RunCli({"recover", "pool.fa"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("give -o"), std::string::npos) << run.err;
    EXPECT_EQ(RunCli({"recover", "-o", "back.bin", "pool.fa"}).status, 0);
    // The input is random and unseeded, so it is compared with the file itself and not with bytes
    // kept in the test.
    EXPECT_EQ(ReadAll("back.bin"), ReadAll("f.bin"));
}

TEST_F(PoolCommands, BadOptionsAreUsageErrors) {
    // The input exists, so status 2 cannot come from a missing file.
    WriteAll("f.bin", "x");
    // The first list spells out its type because the loop cannot deduce one from bare braces. The
    // message below reads entries 1 and 2, so a new case needs at least three.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"pool", "--gc", "60-40", "f.bin"}, {"pool", "--gc", "50", "f.bin"},
          {"pool", "--max-run", "2", "f.bin"}, {"pool", "--primers", "ACGT", "f.bin"},
          {"pool", "--primers", "AAAAACG,ACGT", "f.bin"}, {"pool", "--length", "20", "f.bin"},
          {"recover", "--primers", "ACGU,ACGT", "f.bin"}, {"check", "--motif", "GAXTC", "f.bin"},
          {"simulate", "--dropout", "1.5", "f.bin"}, {"simulate", "--coverage", "x", "f.bin"}}) {
        const clitest::CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 2) << arguments[1] << " " << arguments[2] << ": " << run.err;
    }
}

TEST_F(PoolCommands, CheckGivesTheFiguresWorkedOutByHand) {
    // s1: GGGGCATATT: 10 letters, G+C 5/10, runs 4 (G at 1), 1, 1, 1, 1, 2 (T at 9).
    // s2: ACGTNACGTA: one N at 5; G+C 4/9; GAATTC nowhere; ACGT at 1 and 6 (a
    // palindrome, once each).
    WriteAll("t.fa", ">s1 first\nGGGGCATATT\n>s2\nACGTNACGTA\n");
    const clitest::CliRun run = RunCli({"check", "--window", "5", "--motif", "ACGT", "--motif", "ATAT", "t.fa"});
    EXPECT_EQ(run.status, 3);
    const std::string& out = run.out;
    // Over both records G+C is 9 of 19, or 47.37 %: the N counts among the 20 letters but not in
    // the share. The 13 runs of one letter are 4 from s1 and 9 from s2, where the N is no run. Two
    // records of ten letters give four windows of five laid end to end; windows sliding by one
    // letter would give twelve.
    for (const char* line : {"letters\t20\n", "other_letters\t1\tfirst at s2:5\n", "gc_percent\t47.37\n",
                             "longest_run\t4\tG\tat s1:1\n", "runs_of\t1\t13\n", "runs_of\t2\t1\n", "runs_of\t4\t1\n",
                             "windows\t4\tof 5\tpassing\t0\t0.00 %\n", "records\t2\tpassing\t0\t0.00 %\n",
                             "motif\tACGT\t+\ts2:1\n", "motif\tACGT\t+\ts2:6\n", "motif\tATAT\t+\ts1:6\n",
                             "record\ts1\t10\t50.00\t4\tfail\n", "record\ts2\t10\t44.44\t1\tfail\n", "verdict\tfail\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << "no line " << line << "in\n" << out;
    }
    // A text that meets everything: exit status 0, and the same in JSON.
    WriteAll("ok.dna", "GATCGATCGATC");
    const clitest::CliRun good = RunCli({"check", "--window", "4", "--json", "ok.dna"});
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_NE(good.out.find("\"passes\": true"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("\"gc_percent\": 50.00"), std::string::npos) << good.out;
}

TEST_F(PoolCommands, PoolsPassTheirOwnCheck) {
    // Zero padding to a width of 100000 writes that many "0" characters, so the file is one byte,
    // 0x30, over and over.
    ASSERT_EQ(Shell("printf %0100000d 0 > zeros.bin && \"$Q\" pool -o pool.fa zeros.bin 2>/dev/null"), 0);
    const clitest::CliRun run = RunCli({"check", "pool.fa"});
    EXPECT_EQ(run.status, 0) << run.out.substr(0, 400);
}

// Whatever pool writes passes check under the same screen: oligos longer
// than a window (primers, --length 200), the shortest oligos, other
// screens, both text formats check reads. The screen options go to both.
TEST_F(PoolCommands, PoolsOfEveryOptionPassTheirOwnCheck) {
    WriteAll("text.txt", std::string(40000, 'a') + AsText(RandomBytes(20000, 26)));
    const std::string primers = "--primers ACACGACGCTCTTCCGATCT,AGACGTGTGCTCTTCCGATCT";
    struct Case {
        std::string poolOptions, screen;
    } cases[] = {
        {"", ""},
        {primers, ""},
        {"--length 200", ""},
        {"--length 200 " + primers, ""},
        {"--length 200 --primers ACACGACGCTCTTCCGATCTACGATCGATCAGTCAGTCGA,AGACGTGTGCTCTTCCGATCTAGCTAGCTGATCGATGAC", ""},
        {"--length 60", ""},
        {"--length 149", ""},
        {"--length 151 --redundancy 0", ""},
        {"--format lines", ""},
        {"--redundancy 200", ""},
        {"", "--gc 45-55"},
        {"--length 200", "--gc 35-65 --max-run 5"},
        {primers, "--max-run 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.poolOptions + " " + c.screen);
        ASSERT_EQ(Shell("\"$Q\" pool -f " + c.poolOptions + " " + c.screen + " -o pool.txt text.txt 2>/dev/null"), 0);
        std::string out;
        EXPECT_EQ(Shell("\"$Q\" check " + c.screen + " pool.txt", &out), 0) << out.substr(0, 600);
        EXPECT_NE(out.find("\nverdict\tpass\n"), std::string::npos) << out.substr(0, 600);
    }
}

// Asks the shell whether the program is on the PATH; the tests that need it skip themselves
// otherwise.
bool HaveSeqkit() { return std::system("command -v seqkit >/dev/null 2>&1") == 0; }

TEST_F(PoolCommands, SeqkitReadsThePoolAndItsReverseComplementRecovers) {
    if (!HaveSeqkit()) GTEST_SKIP() << "seqkit is not installed";
    const std::string bytes = AsText(RandomBytes(40000, 24));
    WriteAll("file.bin", bytes);
    std::string err;
    ASSERT_EQ(Shell("\"$Q\" pool -o pool.fa file.bin 2>&1", &err), 0);
    std::string stats;
    ASSERT_EQ(Shell("seqkit stats -T pool.fa", &stats), 0);
    // file  format  type  num_seqs  sum_len  min_len  avg_len  max_len
    std::istringstream lines(stats);
    std::string titles, values;
    std::getline(lines, titles);
    std::getline(lines, values);
    std::vector<std::string> fields;
    std::istringstream row(values);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    // Stops the test here, since the lines below index up to field 7.
    ASSERT_GE(fields.size(), 8u) << stats;
    EXPECT_EQ(fields[1], "FASTA");
    EXPECT_EQ(fields[2], "DNA");
    const std::string pool = ReadAll("pool.fa");
    // Each FASTA record opens with '>', and the names made from file.bin hold none, so the count
    // is the number of oligos.
    const auto oligos = static_cast<std::size_t>(std::count(pool.begin(), pool.end(), '>'));
    EXPECT_EQ(fields[3], std::to_string(oligos));
    EXPECT_EQ(fields[5], "150");
    EXPECT_EQ(fields[7], "150");
    // Turns all the oligos to the opposite strand, so recover has to work out the direction
    // without a single forward read.
    ASSERT_EQ(Shell("seqkit seq -r -p pool.fa > minus.fa 2>/dev/null && \"$Q\" recover -o back.bin minus.fa 2>/dev/null"), 0);
    EXPECT_EQ(ReadAll("back.bin"), bytes);
}

TEST_F(PoolCommands, CheckGcPerRecordEqualsSeqkit) {
    if (!HaveSeqkit()) GTEST_SKIP() << "seqkit is not installed";
    ASSERT_EQ(Shell("head -c 3000 /dev/urandom > f.bin && \"$Q\" pool -o pool.fa f.bin 2>/dev/null"), 0);
    // Records of other lengths and shares too.
    ASSERT_EQ(Shell("printf \">x\\nGGGCCCAT\\n>y\\nAATTAATTAATG\\n\" >> pool.fa"), 0);
    std::string ours, theirs;
    // Keeps the name and the G+C share. The status seen is that of cut, so the failing verdict the
    // two added records bring does not end the test.
    ASSERT_EQ(Shell("\"$Q\" check pool.fa | grep -P \"^record\\t\" | cut -f2,4", &ours), 0);
    // The backslashes are for two readers: C++ takes one layer and bash the next, leaving $1 and
    // $2 for awk. Two decimals match what check prints.
    ASSERT_EQ(Shell("seqkit fx2tab -n -g pool.fa | awk -F\"\\t\" \"{ printf \\\"%s\\\\t%.2f\\\\n\\\", \\$1, \\$2 }\"", &theirs), 0);
    // Two empty outputs would be equal too.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
}

// Each pool command draws a bar on a terminal while it reads a large
// input, erases it before its summary, draws nothing when standard error
// is no terminal, and -q silences bar and summary alike.
TEST_F(PoolCommands, ProgressOnATerminalOnlyAndQuietSilencesIt) {
    // Long work: the pool reads its file twice, 8.6 MiB; the pool's text
    // and its reads are larger than 8 MiB (redundancy enough for two reads
    // an oligo on average).
    WriteAll("big.bin", AsText(RandomBytes(4500000, 27)));
    WriteAll("file.bin", AsText(RandomBytes(1600000, 28)));
    clitest::CliOptions terminal;
    terminal.errorOnTerminal = true;
    ASSERT_EQ(Shell("\"$Q\" pool -q --redundancy 50 -o big.fa file.bin && \"$Q\" simulate -q --coverage 2 -o big.reads big.fa"), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string bar, summary;
    } cases[] = {
        {{"pool", "-f", "-o", "pool.fa", "big.bin"}, "big.bin [", "quenlix-cli: pool: 4500000 bytes"},
        {{"simulate", "-f", "--coverage", "2", "-o", "big.reads", "big.fa"}, "big.fa [", "quenlix-cli: simulate: "},
        {{"check", "big.fa"}, "big.fa [", ""},
        {{"recover", "-f", "-o", "back.bin", "big.reads"}, "big.reads [", "quenlix-cli: recover: back.bin: 1600000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const clitest::CliRun shown = RunCli(c.arguments, terminal);
        ASSERT_EQ(shown.status, 0) << shown.err;
        const std::size_t bar = shown.err.find(c.bar);
        ASSERT_NE(bar, std::string::npos) << shown.err;
        EXPECT_NE(shown.err.find("%", bar), std::string::npos) << shown.err;
        // Erased before the summary, so that the summary starts its line.
        EXPECT_NE(shown.err.find("\r\033[K" + c.summary), std::string::npos) << shown.err;

        const clitest::CliRun piped = RunCli(c.arguments);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err.find('['), std::string::npos) << piped.err;
        EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
        if (!c.summary.empty()) {
            EXPECT_TRUE(piped.err.starts_with(c.summary)) << piped.err;
        }

        std::vector<std::string> quiet = c.arguments;
        quiet.insert(quiet.begin() + 1, "-q");
        const clitest::CliRun silent = RunCli(quiet, terminal);
        ASSERT_EQ(silent.status, 0) << silent.err;
        EXPECT_EQ(silent.err, "");
    }
    EXPECT_EQ(ReadAll("back.bin"), ReadAll("file.bin"));
}

// recover opens -o and --report before it reads anything: the reads come
// from a named pipe that nobody writes, so a run that got as far as
// reading would wait there until the guard's timeout ends it.
TEST_F(PoolCommands, RecoverRefusesAnExistingOutputBeforeItReads) {
    WriteAll("exists.bin", "old");
    WriteAll("exists.tsv", "old");
    ASSERT_EQ(Shell("mkfifo reads.fifo"), 0);
    for (const char* options : {"-o exists.bin", "--report exists.tsv", "-o new.bin --report exists.tsv"}) {
        SCOPED_TRACE(options);
        std::string err;
        EXPECT_EQ(Shell(std::string("timeout 20 \"$Q\" recover ") + options + " reads.fifo 2>&1", &err), 1) << err;
        EXPECT_NE(err.find("already exists"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists("new.bin"));
    }
    EXPECT_EQ(ReadAll("exists.bin"), "old");
    EXPECT_EQ(ReadAll("exists.tsv"), "old");
}

// The list on the terminal is short: the count and ranges; the report
// holds every oligo.
TEST_F(PoolCommands, MissingOligosAreShownAsACountAndRanges) {
    WriteAll("file.bin", AsText(RandomBytes(30000, 28)));
    ASSERT_EQ(Shell("\"$Q\" pool -q -o pool.fa file.bin && \"$Q\" simulate -q --dropout 0.5 pool.fa > reads.fa"), 0);
    fs::remove("file.bin");
    const clitest::CliRun run = RunCli({"recover", "reads.fa"});
    ASSERT_EQ(run.status, 3) << run.err;
    const std::size_t line = run.err.find("quenlix-cli: recover: ");
    const std::string list = run.err.substr(run.err.find('\n', line) + 1);
    EXPECT_NE(list.find(" missing oligos: file.bin_"), std::string::npos) << list;
    EXPECT_NE(list.find("more (--report lists them all)"), std::string::npos) << list;
    EXPECT_LT(list.size(), 400u) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list;
}

// Primed reads given without --primers: the primers are found from the
// reads; files are read again with them, standard input gets the option
// to give. Reads of either strand or both, with errors, primers of several
// lengths.
TEST_F(PoolCommands, PrimedReadsWithoutPrimersAreFoundOut) {
    const std::string bytes = AsText(RandomBytes(6000, 29));
    WriteAll("file.bin", bytes);
    struct Case {
        std::string forward, reverse, reads;
    } cases[] = {
        {"ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT", "--reverse 0.5 --substitution 0.003"},
        {"ACACGACGCTCTTCCGATCT", "AGACGTGTGCTCTTCCGATCT", "--reverse 1"},
        {"GATCGTAGCTAG", "CTGATCGATGCA", "--substitution 0.002"},
        {"TCGTCGGCAGCGTCAGATGTGTATAAGAGACAG", "GTCTCGTGGGCTCGGAGATGTGTATAAGAGACAG", "--reverse 0.3 --deletion 0.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forward + "," + c.reverse + " " + c.reads);
        ASSERT_EQ(Shell("\"$Q\" pool -q -f --primers " + c.forward + "," + c.reverse + " -o pool.fa file.bin && \"$Q\" simulate -q " +
                        c.reads + " pool.fa > reads.fa"), 0);
        std::string err;
        EXPECT_EQ(Shell("\"$Q\" recover -f -o back.bin reads.fa 2>&1", &err), 0) << err;
        EXPECT_NE(err.find("reading them again with --primers"), std::string::npos) << err;
        EXPECT_EQ(ReadAll("back.bin"), bytes);
        EXPECT_EQ(Shell("\"$Q\" recover -f -o piped.bin - < reads.fa 2>&1", &err), 3) << err;
        const std::string given = err.substr(err.find("run again with --primers ") + 25);
        const std::string option = given.substr(0, given.find('\n'));
        EXPECT_TRUE(option == c.forward + "," + c.reverse || option == c.reverse + "," + c.forward) << err;
        EXPECT_EQ(Shell("\"$Q\" recover -q -f -o piped.bin --primers " + option + " - < reads.fa"), 0);
        EXPECT_EQ(ReadAll("piped.bin"), bytes);
    }
    // Reads that are no pool's, primed or not, get no advice.
    std::string noise;
    std::mt19937 engine(30);
    for (int read = 0; read < 500; ++read) {
        noise += ">r\n";
        for (int i = 0; i < 150; ++i) noise += "ACGT"[engine() % 4];
        noise += "\n";
    }
    WriteAll("noise.fa", noise);
    const clitest::CliRun run = RunCli({"recover", "-o", "x.bin", "noise.fa"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err.find("primed"), std::string::npos) << run.err;
}

// The same for nanopore reads at 10 % errors, of a pool whose primers
// share their last 12 letters: found from the reads' k-mers. Reads of a
// nanopore pool without primers are recovered as they are, told nothing
// of primers.
TEST_F(PoolCommands, NoisyPrimedReadsWithoutPrimersAreFoundOut) {
    const std::string bytes = AsText(RandomBytes(3000, 31));
    WriteAll("file.bin", bytes);
    const std::string noisy = " --profile nanopore --seed 9 --coverage 12 --substitution 0.04 --insertion 0.03 --deletion 0.03 ";
    ASSERT_EQ(Shell("\"$Q\" pool -q -f --profile nanopore --primers ACACGACGCTCTTCCGATCT,AGACGTGTGCTCTTCCGATCT -o pool.fa file.bin && "
                    "\"$Q\" simulate -q" + noisy + "pool.fa > reads.fa"), 0);
    std::string err;
    EXPECT_EQ(Shell("\"$Q\" recover -f -o back.bin reads.fa 2>&1", &err), 0) << err;
    EXPECT_TRUE(err.find("reading them again with --primers ACACGACGCTCTTCCGATCT,AGACGTGTGCTCTTCCGATCT") != std::string::npos ||
                err.find("reading them again with --primers AGACGTGTGCTCTTCCGATCT,ACACGACGCTCTTCCGATCT") != std::string::npos)
        << err;
    EXPECT_EQ(ReadAll("back.bin"), bytes);
    ASSERT_EQ(Shell("\"$Q\" pool -q -f --profile nanopore -o bare.fa file.bin && \"$Q\" simulate -q" + noisy + "bare.fa > bare.reads.fa"), 0);
    EXPECT_EQ(Shell("\"$Q\" recover -f -o bare.bin bare.reads.fa 2>&1", &err), 0) << err;
    EXPECT_EQ(err.find("primed"), std::string::npos) << err;
    EXPECT_EQ(ReadAll("bare.bin"), bytes);
}

TEST_F(PoolCommands, HelpDocumentsStatusThree) {
    const clitest::CliRun run = RunCli({"--help"});
    EXPECT_NE(run.out.find("3 the data do not meet what was asked"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace quenlix::pooltest
