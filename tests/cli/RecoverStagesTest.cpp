// recover's work in stages: the header is known before the heavy stages,
// so that an output of the name it records that exists refuses the run
// there; and each stage is told by name, on the terminal too.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "pool/PoolTestSupport.h"

namespace quenlix::clitest {
namespace {

// What a recovery told, in order: its stages by name, "@header NAME" where
// it was told the header.
struct Told {
    std::vector<std::string> events;
    pool::RecoveryLimits Limits() {
        pool::RecoveryLimits limits;
        limits.onStage = [this](std::string_view stage) { events.emplace_back(stage); };
        limits.onHeader = [this](const pool::PoolHeader& header) { events.push_back("@header " + header.name); };
        return limits;
    }
    std::ptrdiff_t Index(const std::string& event) const {
        const auto at = std::find(events.begin(), events.end(), event);
        return at == events.end() ? -1 : at - events.begin();
    }
};

std::vector<std::string> ReadsOfPool(std::size_t bytes, const pool::SimulateOptions& run) {
    const pooltest::MadePool made = pooltest::MakePool(pooltest::RandomBytes(bytes, 41), {}, "notes.txt");
    return pooltest::ReadsOf(pooltest::SimulateText(pooltest::SequencesOf(made.text), run));
}

TEST(RecoverStages, TheHeaderIsToldBeforeTheHeavyStagesOnEitherPath) {
    pool::SimulateOptions clean;
    clean.seed = 3;
    clean.coverage = 4;
    // Errors in almost every read: too few hold their check to be placed
    // by address, and the reads are clustered first.
    pool::SimulateOptions noisy = clean;
    noisy.coverage = 15;
    noisy.substitution = 0.04;
    struct Case {
        const char* what;
        pool::SimulateOptions run;
        std::vector<std::string> firstEvents;
    } cases[] = {
        {"clean reads", clean, {"header", "@header notes.txt", "filing", "voting", "codewords", "assembly"}},
        {"noisy reads", noisy, {"header", "@header notes.txt", "clustering", "consensus", "header", "@header notes.txt", "filing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Told told;
        pool::Recovery recovery("", "", told.Limits());
        for (const std::string& read : ReadsOfPool(3000, c.run)) recovery.AddRead(read);
        const pool::RecoverResult result = recovery.Finish();
        ASSERT_EQ(result.outcome, pool::RecoverOutcome::Recovered) << result.message;
        std::string all;
        for (const std::string& event : told.events) all += event + "; ";
        ASSERT_GE(told.events.size(), c.firstEvents.size()) << all;
        EXPECT_EQ(std::vector<std::string>(told.events.begin(), told.events.begin() + static_cast<std::ptrdiff_t>(c.firstEvents.size())),
                  c.firstEvents) << all;
        EXPECT_EQ(told.events.back(), "assembly");
    }
}

// What the header's listener throws ends the recovery where it was told:
// no stage after it begins.
TEST(RecoverStages, AThrowingHeaderListenerEndsTheWorkThere) {
    pool::SimulateOptions run;
    run.seed = 5;
    run.coverage = 4;
    Told told;
    pool::RecoveryLimits limits = told.Limits();
    limits.onHeader = [&told](const pool::PoolHeader& header) {
        told.events.push_back("@header " + header.name);
        throw std::runtime_error("refused");
    };
    pool::Recovery recovery("", "", limits);
    for (const std::string& read : ReadsOfPool(3000, run)) recovery.AddRead(read);
    EXPECT_THROW(recovery.Finish(), std::runtime_error);
    EXPECT_EQ(told.events, (std::vector<std::string>{"header", "@header notes.txt"}));
}

class RecoverRefusal : public CliScratchFolder {};

// Half the oligos lost: the work would end in "nothing written" (exit 3)
// after every stage. A file of the recorded name that exists refuses the
// run first, with the error of any existing output, the file left as it
// was and no report written; with -f the work runs to its end.
TEST_F(RecoverRefusal, AnExistingRecordedNameRefusesTheRunBeforeTheWork) {
    WriteFile(Path("notes.txt"), RandomBytes(20000, 9));
    ASSERT_EQ(RunCli({"pool", "-q", "-o", "pool.fa", "notes.txt"}).status, 0);
    ASSERT_EQ(RunCli({"simulate", "-q", "--dropout", "0.3", "--seed", "2", "-o", "reads.fa", "pool.fa"}).status, 0);
    WriteFile(Path("notes.txt"), "mine");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"recover", "reads.fa"}, std::vector<std::string>{"recover", "--report", "new.tsv", "reads.fa"}}) {
        const CliRun refused = RunCli(arguments);
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_EQ(refused.err, "quenlix-cli: notes.txt: the file already exists (use -f to overwrite it)\n");
    }
    EXPECT_EQ(ReadFile(Path("notes.txt")), "mine");
    EXPECT_FALSE(std::filesystem::exists(Path("new.tsv")));
    const CliRun forced = RunCli({"recover", "-f", "reads.fa"});
    EXPECT_EQ(forced.status, 3) << forced.err;
    EXPECT_NE(forced.err.find("nothing written"), std::string::npos) << forced.err;
    EXPECT_EQ(ReadFile(Path("notes.txt")), "mine");
}

// A long reading (the reads padded past the size that shows a bar with
// records of no oligo) shows each stage by name at once, in order, erased
// before the summary; nothing of it piped or with -q.
TEST_F(RecoverRefusal, EachStageIsShownByNameOnATerminal) {
    WriteFile(Path("file.bin"), RandomBytes(20000, 10));
    ASSERT_EQ(RunCli({"pool", "-q", "-o", "pool.fa", "file.bin"}).status, 0);
    ASSERT_EQ(RunCli({"simulate", "-q", "--coverage", "4", "-o", "reads.fa", "pool.fa"}).status, 0);
    std::string padding;
    while (padding.size() < (9u << 20)) padding += ">n\n" + std::string(96, 'N') + "\n";
    WriteFile(Path("reads.fa"), ReadFile(Path("reads.fa")) + padding);
    const std::vector<std::string> arguments{"recover", "-f", "-o", "back.bin", "reads.fa"};
    CliOptions terminal;
    terminal.errorOnTerminal = true;
    const CliRun shown = RunCli(arguments, terminal);
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::size_t at = shown.err.find("reads.fa [");
    ASSERT_NE(at, std::string::npos) << shown.err;
    for (const char* stage : {"header", "filing", "voting", "codewords", "assembly"}) {
        at = shown.err.find(std::string("\rrecover: ") + stage + "\033[K", at);
        ASSERT_NE(at, std::string::npos) << stage << " not shown in order: " << shown.err;
    }
    EXPECT_NE(shown.err.find("\r\033[Kquenlix-cli: recover: back.bin: 20000 bytes", at), std::string::npos) << shown.err;
    EXPECT_EQ(ReadFile(Path("back.bin")), ReadFile(Path("file.bin")));

    const CliRun piped = RunCli(arguments);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err.find("recover: header"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    const CliRun silent = RunCli({"recover", "-q", "-f", "-o", "back.bin", "reads.fa"}, terminal);
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.err, "");
}

}  // namespace
}  // namespace quenlix::clitest
