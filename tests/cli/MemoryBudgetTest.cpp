// Memory that follows what an input claims or holds, never without bound:
// pool refuses an input larger than any pool as soon as it has read past
// that size, simulate refuses a record no oligo could be, and memory that
// runs out all the same is a message naming the input and the limit, never
// "std::bad_alloc".

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>

#include "CliTestSupport.h"
#include "cli/MemoryBudget.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"
#include "support/Gzip.h"

namespace quenlix::clitest {
namespace {

// Kept in memory: what 22-bit addresses hold. Read where it lies: what 30
// bits hold, the oligos past 2^22 a payload byte shorter, as the writer
// makes them.
TEST(PoolBudget, TheLargestSizesAreTheLastThatFit) {
    for (const int length : {60, 100, 150, 200}) {
        for (const int redundancy : {0, 10, 35, 200}) {
            SCOPED_TRACE(std::to_string(length) + " letters, " + std::to_string(redundancy) + " %");
            const std::uint64_t held = cli::LargestHeldPoolSize(length, redundancy);
            const int payload = pool::PayloadBytesFor(length);
            EXPECT_LE(pool::PoolGeometry(held, payload, redundancy).TotalOligos(), std::uint64_t{1} << 22);
            EXPECT_GT(pool::PoolGeometry(held + 1, payload, redundancy).TotalOligos(), std::uint64_t{1} << 22);

            const std::uint64_t largest = cli::LargestPoolableSize(length, redundancy);
            const int widePayload = pool::DataLayout(length, (std::uint64_t{1} << 22) + 1).payloadBytes;
            EXPECT_LT(widePayload, payload);
            EXPECT_GT(largest, held);
            EXPECT_LE(pool::PoolGeometry(largest, widePayload, redundancy).TotalOligos(), std::uint64_t{1} << 30);
            EXPECT_GT(pool::PoolGeometry(largest + 1, widePayload, redundancy).TotalOligos(), std::uint64_t{1} << 30);
        }
    }
}

using quenlix::testing::Gzip;

class CliMemoryBudget : public CliScratchFolder {};

// A device without end, under an address space it could not fill: refused
// for its size, not for the memory it took.
TEST_F(CliMemoryBudget, PoolOfAnEndlessDeviceIsRefusedAtTheLargestSize) {
    CliOptions options;
#if !defined(__SANITIZE_ADDRESS__)
    options.memoryLimit = std::uint64_t{1} << 30;
#endif
    const std::string most = std::to_string(cli::LargestHeldPoolSize(60, 10));
    const CliRun run = RunCli({"pool", "--length", "60", "-o", "/dev/null", "/dev/zero"}, options);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "quenlix-cli: pool: /dev/zero: more than " + most +
                           " bytes, the most that 4194304 oligos hold at length 60 with 10 % redundancy, "
                           "and so the most that pool keeps in memory from a pipe or a device; "
                           "pool a regular file for more\n");
}

// A regular file past what a pipe may hold is no reason to refuse: it is
// read where it lies, and its pool takes addresses past 22 bits. (Sparse:
// a file of zero bytes pools as any other, the payloads are scrambled.)
TEST_F(CliMemoryBudget, PoolOfARegularFilePastWhatAPipeHoldsIsMade) {
    const std::uint64_t size = cli::LargestHeldPoolSize(60, 10) + 1;
    {
        std::ofstream(Path("large.bin"), std::ios::binary);
    }
    std::filesystem::resize_file(Path("large.bin"), size);
    const CliRun run = RunCli({"pool", "--length", "60", "-o", "/dev/null", Path("large.bin").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string summary = run.err.substr(0, run.err.find(" oligos"));
    const std::uint64_t oligos = std::stoull(summary.substr(summary.rfind(' ') + 1));
    EXPECT_GT(oligos, std::uint64_t{1} << 22) << run.err;
}

// A regular file as standard input is read twice where it stands, from the
// position the shell left it at, as a named file is; a pipe is kept in
// memory. All three give the same oligos.
TEST_F(CliMemoryBudget, PoolOfStandardInputReadsAFileTwiceAndAPipeOnce) {
    const std::string data = RandomBytes(300000, 3);
    WriteFile(Path("data.bin"), data);
    CliOptions fromFile;
    fromFile.inputFile = Path("data.bin").string();
    const CliRun file = RunCli({"pool", "-"}, fromFile);
    const CliRun pipe = RunCli({"pool", "-"}, WithInput(data));
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(file.out, pipe.out);
    WriteFile(Path("p.fa"), file.out);
    const CliRun back = RunCli({"recover", "-o", "back", "p.fa"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(ReadFile(Path("back")), data);
}

// Standard input that the shell has read part of: the pool is of the rest,
// read twice from where it was left.
TEST_F(CliMemoryBudget, PoolOfStandardInputStartsWhereTheShellLeftIt) {
    const std::string data = RandomBytes(50000, 8);
    WriteFile(Path("data.bin"), data);
    const std::string command = "{ dd bs=100 count=1 of=/dev/null 2>/dev/null; '" + BuiltProgram() +
                                "' pool -o rest.fa - 2>/dev/null; } < data.bin";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const CliRun piped = RunCli({"pool", "-"}, WithInput(data.substr(100)));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(ReadFile(Path("rest.fa")), piped.out);
}

// gzip bombs of one letter, as one raw record and as a FASTA record: each
// refused at the record's budget, in little time and memory.
TEST_F(CliMemoryBudget, SimulateRefusesARecordNoOligoCouldBe) {
    const std::string longest(cli::kLongestOligoRecord, 'A');
    const std::vector<std::pair<std::string, std::string>> bombs = {
        {"raw.gz", Gzip(std::string(8 << 20, 'A'), 1)},
        {"fasta.gz", Gzip(">x\n" + std::string(8 << 20, 'C') + "\n", 1)},
        {"second.fa", ">a\nACGT\n>b\n" + longest + "G\n"},
    };
    CliOptions options;
#if !defined(__SANITIZE_ADDRESS__)
    options.memoryLimit = 256 << 20;
#endif
    for (const auto& [name, bytes] : bombs) {
        SCOPED_TRACE(name);
        WriteFile(Path(name), bytes);
        const CliRun run = RunCli({"simulate", "-o", "/dev/null", name}, options);
        EXPECT_EQ(run.status, 1);
        const std::string record = name == "second.fa" ? "2" : "1";
        EXPECT_EQ(run.err, "quenlix-cli: " + name + ": record " + record +
                               " holds more than 65536 letters, the most simulate reads as one oligo\n");
    }
    // The longest record allowed is an oligo like any other.
    WriteFile(Path("long.fa"), ">a\n" + longest + "\n");
    const CliRun longestRun = RunCli({"simulate", "--coverage", "1", "--seed", "2", "long.fa"});
    EXPECT_EQ(longestRun.status, 0) << longestRun.err;
}

// simulate reads what pool writes, in each of its formats, as recover does.
TEST_F(CliMemoryBudget, SimulateReadsEveryFormatOfAPool) {
    WriteFile(Path("data.bin"), RandomBytes(5000, 9));
    std::string first;
    for (const std::string format : {"fasta", "lines", "tsv"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(RunCli({"pool", "-f", "--format", format, "-o", "p", "data.bin"}).status, 0);
        const CliRun run = RunCli({"simulate", "--seed", "4", "p"});
        ASSERT_EQ(run.status, 0) << run.err;
        if (first.empty()) first = run.out;
        EXPECT_EQ(run.out, first);
    }
}

// Memory that runs out all the same (a record held whole, under a small
// address space) is a message that names the input and the limit.
// recover reads each record into a buffer of its budget: a gzip of 200 MiB
// of one letter (one endless read) is refused at that budget, naming the
// input and the record, well within an address space of 96 MiB; so is a
// FASTA record past it after a read of the usual length.
TEST_F(CliMemoryBudget, RecoverRefusesARecordNoReadCouldBeWithinALimit) {
    const std::vector<std::pair<std::string, std::string>> bombs = {
        {"reads.gz", Gzip(std::string(200 << 20, 'A'), 1)},
        {"second.fa", ">a\n" + std::string(150, 'C') + "\n>b\n" + std::string(cli::kLongestOligoRecord + 1, 'G') + "\n"},
    };
    CliOptions options;
#if !defined(__SANITIZE_ADDRESS__)
    options.memoryLimit = 96 << 20;
#endif
    for (const auto& [name, bytes] : bombs) {
        SCOPED_TRACE(name);
        WriteFile(Path(name), bytes);
        const CliRun run = RunCli({"recover", "-o", "x", name}, options);
        EXPECT_EQ(run.status, 1);
        const std::string record = name == "second.fa" ? "2" : "1";
        EXPECT_EQ(run.err, "quenlix-cli: " + name + ": record " + record +
                               " holds more than 65536 letters, more than any read or oligo\n");
    }
}

}  // namespace
}  // namespace quenlix::clitest
