// Every file call of every command made to fail in turn, through the test
// copy of the program (quenlix-cli-faults, QUENLIX_FAULT): at its first,
// middle and last call, with each errno a disk or file system gives, with
// EINTR, and as a short transfer. A failure ends in one line naming the file
// and the reason and exit status 1, the input is untouched, an earlier
// output byte for byte as it was, and nothing is left beside it; EINTR and
// short transfers are retried and give the right bytes.
//
// With QUENLIX_FAULT_REPORT=FILE set, each run adds a line to FILE:
// command, call, which call of how many, fault, and what happened.

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CliTestSupport.h"
#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"
#include "support/Gzip.h"

namespace quenlix::clitest {
namespace {

using sys::Call;

constexpr const char* kEarlier = "earlier contents of the output";

struct CliCommand {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;   // the file the command reads
    std::string output;  // the file it writes; empty when it writes standard output
    // Threads that read a large input's blocks at offsets side by side.
    std::vector<std::pair<std::string, std::string>> environment = {};
};

void PrintTo(const CliCommand& command, std::ostream* out) {
    *out << command.name;
}

struct Fault {
    const char* name;
    int error;  // 0: a short transfer
};

// EDQUOT and EFBIG take the path of ENOSPC; the window's table has them.
constexpr Fault kFaults[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EINTR", EINTR},
                             {"short", 0}};

bool MustFail(Call call) {
    return call == Call::Read || call == Call::Pread || call == Call::Write || call == Call::Pwrite ||
           call == Call::Ftruncate || call == Call::Link || call == Call::Rename;
}

// A gzip member of `bytes`, at zlib's fastest level.
using quenlix::testing::Gzip;

std::string InputBytes(const std::string& name) {
    if (name.ends_with(".gz")) {  // the input of the name without .gz, compressed
        return Gzip(InputBytes(name.substr(0, name.size() - 3)), 1);
    }
    if (name.starts_with("long-record")) {  // a record past the spool's memory (see the row), then a short one
        std::string letters = RandomBytes((300 << 10) + 1000, 29);
        for (char& c : letters) {
            c = "ACGT"[static_cast<unsigned char>(c) % 4];
        }
        return ">long\n" + letters.substr(1000) + "\n>short\n" + letters.substr(0, 1000) + "\n";
    }
    if (name.starts_with("large")) {  // enough blocks for the reads at offsets
        std::string bytes = RandomBytes(6 << 20, 23);
        if (name.ends_with(".dna")) {
            for (char& c : bytes) {
                c = "ACGTACGTACGT\n"[static_cast<unsigned char>(c) % 13];
            }
        }
        return bytes;
    }
    if (name.ends_with(".pool")) {  // an oligo pool, made by the program itself
        WriteFile("pool-source", RandomBytes(64 << 10, 19));
        const CliRun made = RunCli({"pool", "-f", "-o", name, "pool-source"});
        EXPECT_EQ(made.status, 0) << made.err;
        std::filesystem::remove("pool-source");
        const std::string pool = ReadFile(name);
        std::filesystem::remove(name);
        return pool;
    }
    if (name.ends_with(".fa")) {  // two records of one long line each
        std::string letters = RandomBytes(1 << 20, 17);
        for (char& c : letters) {
            c = "ACGT"[static_cast<unsigned char>(c) % 4];
        }
        return ">one\n" + letters.substr(0, 1 << 19) + "\n>two\n" + letters.substr(1 << 19) + "\n";
    }
    if (name.ends_with(".dna")) {
        std::string letters = RandomBytes(1 << 20, 11);
        for (char& c : letters) {
            c = "ACGTACGTACGT\n"[static_cast<unsigned char>(c) % 13];
        }
        return letters;
    }
    return RandomBytes(512 << 10, 13);
}

// A scratch folder in memory where there is one: the table runs thousands
// of commands, each of which syncs its output to the disk.
class MemoryScratch {
public:
    MemoryScratch() {
        std::string pattern = (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") +
                              std::string("/quenlix-cli-faults-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            ::abort();
        }
        folder_ = pattern;
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    ~MemoryScratch() {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(folder_);
    }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path saved_;
};

class CliFaultTable : public ::testing::TestWithParam<CliCommand> {
protected:
    CliRun Run(const std::vector<std::pair<std::string, std::string>>& environment) {
        CliOptions options;
        options.programCopy = QUENLIX_CLI_FAULTS;
        options.environment = GetParam().environment;
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        return RunCli(GetParam().arguments, options);
    }

    void Prepare(bool earlier) {
        WriteFile(scratch_.Folder() / GetParam().input, input_);
        if (!GetParam().output.empty()) {
            std::filesystem::remove(scratch_.Folder() / GetParam().output);
            if (earlier) {
                WriteFile(scratch_.Folder() / GetParam().output, kEarlier);
            }
        }
    }

    std::string Result(const CliRun& run) const {
        return GetParam().output.empty() ? run.out : ReadFile(scratch_.Folder() / GetParam().output);
    }

    std::map<Call, int> Counts(bool earlier) {
        Prepare(earlier);
        const std::string countsFile = (scratch_.Folder() / "counts").string();
        const CliRun run = Run({{"QUENLIX_FAULT_COUNTS", countsFile}});
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<Call, int> counts;
        std::ifstream in(countsFile);
        std::string name;
        int count = 0;
        while (in >> name >> count) {
            Call call{};
            if (fault::CallNamed(name, call)) {
                counts[call] = count;
            }
        }
        std::filesystem::remove(countsFile);
        return counts;
    }

    void Report(const std::string& line) {
        if (const char* path = std::getenv("QUENLIX_FAULT_REPORT")) {
            std::ofstream(path, std::ios::app) << GetParam().name << '\t' << line << '\n';
        }
    }

    MemoryScratch scratch_;
    std::string input_;
};

TEST_P(CliFaultTable, EveryFaultEndsInAMessageAndLosesNothing) {
    const CliCommand& command = GetParam();
    input_ = InputBytes(command.input);
    Prepare(true);
    const CliRun clean = Run({});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string expected = Result(clean);
    ASSERT_FALSE(expected.empty());

    std::vector<std::string> names = {command.input, "standard input", "standard output", "/dev/null"};
    if (!command.output.empty()) {
        names.push_back(command.output);
    }
    for (const auto& [variable, value] : command.environment) {
        if (variable == "TMPDIR") {  // the spill file
            names.push_back("temporary file in " + value);
        }
    }
    for (const bool earlier : {true, false}) {
        if (!earlier && command.output.empty()) {
            continue;
        }
        for (const auto& [call, calls] : Counts(earlier)) {
            if (calls == 0) {
                continue;
            }
            for (const int nth : std::set<int>{1, (calls + 1) / 2, calls}) {
                for (const Fault& fault : kFaults) {
                    const std::string where = std::string(fault::NameOf(call)) + "\t" + std::to_string(nth) + "/" +
                                              std::to_string(calls) + "\t" + fault.name + "\t" +
                                              (earlier ? "earlier output" : "no earlier output");
                    SCOPED_TRACE(where);
                    Prepare(earlier);
                    const std::set<std::string> before = NamesIn(scratch_.Folder());
                    const CliRun run = Run({{"QUENLIX_FAULT", std::string(fault::NameOf(call)) + ":" +
                                                                  std::to_string(nth) + ":" + fault.name}});
                    EXPECT_EQ(run.signal, 0);
                    EXPECT_EQ(ReadFile(scratch_.Folder() / command.input), input_) << "the input changed";
                    const bool retried = fault.error == EINTR || fault.error == 0;
                    if (retried || (run.status == 0 && !MustFail(call))) {
                        EXPECT_EQ(run.status, 0) << run.err;
                        EXPECT_EQ(Result(run), expected);
                        std::set<std::string> after = before;
                        if (!command.output.empty()) {
                            after.insert(command.output);
                        }
                        EXPECT_EQ(NamesIn(scratch_.Folder()), after) << "something left beside the output";
                        Report(where + "\tdone, right bytes");
                        continue;
                    }
                    EXPECT_EQ(run.status, 1);
                    // One line: "quenlix-cli: NAME: REASON".
                    const std::string reason = files::ReasonOf(fault.error);
                    const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                        return run.err == "quenlix-cli: " + name + ": " + reason + "\n";
                    });
                    EXPECT_TRUE(named) << run.err;
                    EXPECT_EQ(NamesIn(scratch_.Folder()), before) << "something left beside the output";
                    if (!command.output.empty()) {
                        if (earlier) {
                            EXPECT_EQ(ReadFile(scratch_.Folder() / command.output), kEarlier);
                        } else {
                            EXPECT_FALSE(std::filesystem::exists(scratch_.Folder() / command.output));
                        }
                    }
                    std::string shown = run.err.substr(0, run.err.size() - 1);
                    Report(where + "\t" + shown);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, CliFaultTable,
    ::testing::Values(
        CliCommand{"encode", {"encode", "-f", "-o", "out.dna", "photo.bin"}, "photo.bin", "out.dna"},
        CliCommand{"encode_to_standard_output", {"encode", "-o", "-", "photo.bin"}, "photo.bin", ""},
        CliCommand{"decode", {"decode", "-f", "-o", "out.bin", "photo.dna"}, "photo.dna", "out.bin"},
        CliCommand{"decode_on_threads", {"decode", "-f", "-j", "2", "-o", "out.bin", "large.dna"}, "large.dna",
                   "out.bin"},
        CliCommand{"decode_on_threads_to_standard_output", {"decode", "-o", "-", "large.dna"}, "large.dna", "",
                   {{"QUENLIX_THREADS", "3"}}},
        CliCommand{"transcribe", {"transcribe", "-f", "-o", "out.rna", "photo.dna"}, "photo.dna", "out.rna"},
        CliCommand{"translate", {"translate", "-f", "-o", "out.txt", "photo.dna"}, "photo.dna", "out.txt"},
        CliCommand{"revcomp", {"revcomp", "-f", "-o", "out.fa", "photo.fa"}, "photo.fa", "out.fa"},
        CliCommand{"revcomp_gzip", {"revcomp", "-f", "-o", "out.fa", "photo.fa.gz"}, "photo.fa.gz", "out.fa"},
        // A record past 64 KiB spills, into the scratch folder, where anything left is seen.
        CliCommand{"revcomp_spilling", {"revcomp", "-f", "-o", "out.fa", "long-record.fa"}, "long-record.fa",
                   "out.fa", {{"TMPDIR", "."}, {"QUENLIX_RECORD_MEMORY", "65536"}}},
        CliCommand{"spectrum_chart", {"spectrum", "-f", "--png", "out.png", "photo.bin"}, "photo.bin", "out.png"},
        CliCommand{"spectrum", {"spectrum", "photo.bin"}, "photo.bin", ""},
        CliCommand{"pool", {"pool", "-f", "-o", "out.pool", "photo.bin"}, "photo.bin", "out.pool"},
        CliCommand{"recover", {"recover", "-f", "-o", "out.bin", "photo.pool"}, "photo.pool", "out.bin"},
        CliCommand{"simulate", {"simulate", "-f", "--seed", "1", "-o", "out.fa", "photo.pool"}, "photo.pool",
                   "out.fa"},
        CliCommand{"check", {"check", "photo.pool"}, "photo.pool", ""},
        // The record formats and the second output of recover.
        CliCommand{"translate_records", {"translate", "--format", "fasta", "-f", "-o", "out.fa", "photo.fa"},
                   "photo.fa", "out.fa"},
        CliCommand{"decode_records", {"decode", "--format", "fasta", "-f", "-o", "out.bin", "photo.fa"}, "photo.fa",
                   "out.bin"},
        CliCommand{"recover_report", {"recover", "-f", "-o", "/dev/null", "--report", "out.tsv", "photo.pool"},
                   "photo.pool", "out.tsv"}),
    [](const ::testing::TestParamInfo<CliCommand>& info) { return std::string(info.param.name); });

// An output of more than a few MiB has its writeback started as it is
// written; a writeback that cannot start fails the run as a failed write
// does, with the earlier output as it was and nothing beside it.
struct LargeOutputCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
};

void PrintTo(const LargeOutputCase& c, std::ostream* out) {
    *out << c.name;
}

class CliWritebackFault : public ::testing::TestWithParam<LargeOutputCase> {
protected:
    MemoryScratch scratch_;
};

TEST_P(CliWritebackFault, EndsInAMessageAndLosesNothing) {
    WriteFile(scratch_.Folder() / "in", GetParam().input);
    for (const int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        WriteFile(scratch_.Folder() / "out", kEarlier);
        CliOptions options;
        options.programCopy = QUENLIX_CLI_FAULTS;
        options.environment = {{"QUENLIX_FAULT", "sync_file_range:" + std::to_string(nth) + ":EIO"}};
        const CliRun run = RunCli(GetParam().arguments, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quenlix-cli: out: " + files::ReasonOf(EIO) + "\n");
        EXPECT_EQ(ReadFile(scratch_.Folder() / "out"), kEarlier);
        EXPECT_EQ(NamesIn(scratch_.Folder()), (std::set<std::string>{"in", "out"}));
    }
}

std::string DnaText(std::size_t letters) {
    std::string text = RandomBytes(letters, 31);
    for (char& c : text) {
        c = "ACGT"[static_cast<unsigned char>(c) % 4];
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    EachKindOfOutput, CliWritebackFault,
    ::testing::Values(LargeOutputCase{"transcribe", {"transcribe", "-f", "-o", "out", "in"}, DnaText(20 << 20)},
                      LargeOutputCase{"encode", {"encode", "-f", "-o", "out", "in"}, RandomBytes(5 << 20, 37)}),
    [](const ::testing::TestParamInfo<LargeOutputCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix::clitest
