// recover's work in stages: the header is known before the heavy stages,
// so that an output of the name it records that exists refuses the run
// there; each stage is told by name, on the terminal too; and the voting
// stage profiles where the reads' errors fall, which the reports give.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "pool/PoolTestSupport.h"
#include "pool/recover/Report.h"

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

class RecoverCli : public CliScratchFolder {};

// Half the oligos lost: the work would end in "nothing written" (exit 3)
// after every stage. A file of the recorded name that exists refuses the
// run first, with the error of any existing output, the file left as it
// was and no report written; with -f the work runs to its end.
TEST_F(RecoverCli, AnExistingRecordedNameRefusesTheRunBeforeTheWork) {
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
    // The output opened early and never committed leaves nothing behind.
    EXPECT_EQ(NamesIn(Path("")), (std::set<std::string>{"notes.txt", "pool.fa", "reads.fa"}));
}

// A long reading (the reads padded past the size that shows a bar with
// records of no oligo) shows each stage by name at once, in order, erased
// before the summary; nothing of it piped or with -q.
TEST_F(RecoverCli, EachStageIsShownByNameOnATerminal) {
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

namespace quenlix::clitest {
namespace {

// Each kind of error is counted at the oligo's position where it falls;
// a read that is another oligo's is left out.
TEST(ErrorProfile, EachErrorCountsWhereItFalls) {
    const pool::Letters oligo = pool::LettersOf(pooltest::SequencesOf(pooltest::MakePool(pooltest::RandomBytes(200, 4)).text).front());
    const std::size_t n = oligo.size();
    auto edited = [&](auto edit) {
        pool::Letters read = oligo;
        edit(read);
        return read;
    };
    const auto other = [](std::uint8_t letter) { return static_cast<std::uint8_t>((letter + 1) & 3); };
    // A letter unlike both neighbours of the gap before `p`, and the first
    // position from `p` on unlike both its neighbours: an insertion or a
    // deletion there has one place only (in a run of like letters it could
    // be put anywhere in the run).
    const auto unlikeBoth = [&](std::size_t p) {
        std::uint8_t letter = 0;
        while (letter == oligo[p - 1] || letter == oligo[p]) ++letter;
        return letter;
    };
    const auto alone = [&](std::size_t p) {
        while (oligo[p] == oligo[p - 1] || oligo[p] == oligo[p + 1]) ++p;
        return p;
    };
    const std::size_t deleted = alone(100), laterDeleted = alone(60);
    struct Case {
        const char* what;
        pool::Letters read;
        std::vector<std::size_t> substituted, inserted, deleted;
        bool counted = true;
    } cases[] = {
        {"the same letters", oligo, {}, {}, {}},
        {"one substitution", edited([&](pool::Letters& r) { r[9] = other(r[9]); }), {9}, {}, {}},
        {"three substitutions", edited([&](pool::Letters& r) { for (std::size_t p : {3, 70, 140}) r[p] = other(r[p]); }), {3, 70, 140}, {}, {}},
        {"a letter inserted", edited([&](pool::Letters& r) { r.insert(r.begin() + 40, unlikeBoth(40)); }), {}, {40}, {}},
        {"a letter deleted", edited([&](pool::Letters& r) { r.erase(r.begin() + static_cast<std::ptrdiff_t>(deleted)); }), {}, {}, {deleted}},
        {"one of each", edited([&](pool::Letters& r) {
             r[20] = other(r[20]);
             r.insert(r.begin() + 120, unlikeBoth(120));
             r.erase(r.begin() + static_cast<std::ptrdiff_t>(laterDeleted));
         }), {20}, {120}, {laterDeleted}},
        {"a letter deleted and two substituted", edited([&](pool::Letters& r) {
             r[130] = other(r[130]);
             r.erase(r.begin() + static_cast<std::ptrdiff_t>(deleted));
             r[5] = other(r[5]);
         }), {5, 130}, {}, {deleted}},
        {"a letter inserted and one substituted", edited([&](pool::Letters& r) {
             r.insert(r.begin() + 120, unlikeBoth(120));
             r[12] = other(r[12]);
         }), {12}, {120}, {}},
        {"another oligo's read", edited([&](pool::Letters& r) { for (std::size_t p = 0; p < n; p += 5) r[p] = other(r[p]); }), {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pool::ErrorProfile profile;
        pool::recover::AddToProfile(c.read, oligo, profile);
        EXPECT_EQ(profile.reads, c.counted ? 1u : 0u);
        const std::pair<const std::vector<std::uint64_t>*, const std::vector<std::size_t>*> kinds[] = {
            {&profile.substitutions, &c.substituted}, {&profile.insertions, &c.inserted}, {&profile.deletions, &c.deleted}};
        for (const auto& [counts, expected] : kinds) {
            ASSERT_EQ(counts->size(), n);
            std::vector<std::size_t> found;
            for (std::size_t p = 0; p < n; ++p) {
                if ((*counts)[p] > 0) found.push_back(p);
            }
            EXPECT_EQ(found, *expected);
        }
    }
}

// The JSON report holds what the TSV one does, item for item (it is read
// by Python's json module, so it is JSON too).
TEST_F(RecoverCli, TheJsonReportHoldsTheNumbersOfTheTsvOne) {
    WriteFile(Path("file.bin"), RandomBytes(20000, 12));
    ASSERT_EQ(RunCli({"pool", "-q", "-o", "pool.fa", "file.bin"}).status, 0);
    ASSERT_EQ(RunCli({"simulate", "-q", "--seed", "6", "--substitution", "0.01", "--deletion", "0.003", "-o", "reads.fa", "pool.fa"}).status, 0);
    ASSERT_EQ(RunCli({"recover", "-q", "-o", "back.bin", "--report", "report.json", "reads.fa"}).status, 0);
    ASSERT_EQ(RunCli({"recover", "-q", "-f", "-o", "back.bin", "--report", "report.tsv", "reads.fa"}).status, 0);
    const std::string script =
        "import json, sys\n"
        "r = json.load(open('report.json'))\n"
        "for k, v in r.items():\n"
        "    if isinstance(v, list):\n"
        "        cols = ['oligo', 'reads', 'state'] if k == 'oligos' else list(v[0].keys()) if v else []\n"
        "        print('\\t'.join(cols))\n"
        "        for row in v: print('\\t'.join(str(x) for x in row.values()))\n"
        "    else: print(k + '\\t' + str(v))\n";
    WriteFile(Path("astsv.py"), script);
    FILE* pipe = ::popen(("cd '" + Path("").string() + "' && python3 astsv.py").c_str(), "r");
    std::string fromJson;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) fromJson.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0);
    std::string tsv = ReadFile(Path("report.tsv"));
    const std::size_t count = tsv.find("\noligos\t");
    ASSERT_NE(count, std::string::npos);
    tsv.erase(count + 1, tsv.find('\n', count + 1) - count);  // JSON gives it as the array's length
    EXPECT_EQ(fromJson, tsv);
    EXPECT_NE(tsv.find("position\tsubstitutions\tinsertions\tdeletions\n1\t"), std::string::npos);
}

}  // namespace
}  // namespace quenlix::clitest
