// Where a record too long for the memory goes, and from what length: TMPDIR
// and QUENLIX_RECORD_MEMORY, read by the program at start, reach the
// spool of every command that holds a record whole.

#include "CliTestSupport.h"
#include "cli/CommandLine.h"

namespace quenlix::clitest {
namespace {

TEST(MemorySetting, TakesDecimalBytesAndPassesOverAnythingElse) {
    EXPECT_EQ(cli::MemoryBytesFrom(nullptr), 0U);
    EXPECT_EQ(cli::MemoryBytesFrom(""), 0U);
    EXPECT_EQ(cli::MemoryBytesFrom("65536"), 65536U);
    EXPECT_EQ(cli::MemoryBytesFrom("1"), 1U);
    for (const char* other : {"0", "-5", " 5", "5 ", "12k", "0x10", "99999999999999999999999"}) {
        EXPECT_EQ(cli::MemoryBytesFrom(other), 0U) << other;
    }
}

class SpillSettings : public CliScratchFolder {};

// A record of 20000 letters fits the spool's memory: no temporary file is
// made, and a temporary folder that does not exist is never noticed. Past a
// limit of 1000 bytes it must go there, and the folder is named in the
// failure; in a folder that exists the result is the same bytes.
TEST_F(SpillSettings, ARecordPastTheLimitGoesToTheFolderTmpdirNames) {
    std::string letters = RandomBytes(20000, 41);
    for (char& c : letters) {
        c = "ACGT"[static_cast<unsigned char>(c) % 4];
    }
    WriteFile(Path("r.fa"), ">r\n" + letters + "\n");
    const std::string absent = Path("absent").string();
    const std::vector<std::vector<std::string>> commands = {
        {"revcomp", "r.fa"},
        {"translate", "--format", "fasta", "--frame", "6", "r.fa"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        CliOptions inMemory;
        inMemory.environment = {{"TMPDIR", absent}};
        const CliRun held = RunCli(command, inMemory);
        ASSERT_EQ(held.status, 0) << held.err;

        CliOptions spilling = inMemory;
        spilling.environment.push_back({"QUENLIX_RECORD_MEMORY", "1000"});
        const CliRun refused = RunCli(command, spilling);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "quenlix-cli: temporary file in " + absent + ": No such file or directory\n");

        std::filesystem::create_directory(Path("spill"));
        CliOptions spilled;
        spilled.environment = {{"TMPDIR", Path("spill").string()}, {"QUENLIX_RECORD_MEMORY", "1000"}};
        const CliRun run = RunCli(command, spilled);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, held.out);
        EXPECT_TRUE(NamesIn(Path("spill")).empty());
    }
}

}  // namespace
}  // namespace quenlix::clitest
