// The report pages of recover and check, opened in a real browser
// (Debian's chromium, headless): the page loads on its own, every figure
// paints its chart, and the numbers the charts hold once drawn are the
// numbers of the text reports.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

// The shell's exit status answers the question: command -v gives 0 only when it finds the program.
// Both streams go to /dev/null, so the lookup leaves nothing in the test log.
bool HaveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// Gives back what the command wrote to standard output. Its exit status is dropped, so a command
// that fails shows up only as short or empty text, which the caller must check for.
std::string Run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    // Appending exactly n bytes keeps zero bytes and a short last block intact; a read of 0 bytes
    // ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

// What the charts hold, as the page lists it once drawn: figure -> series
// -> label -> value, and the pixels each figure painted.
struct Drawn {
    // Filled by OpenInBrowser from the page's own list. Both maps stay empty when the page never
    // wrote that list, and at() on them then throws.
    std::map<std::string, std::map<std::string, std::map<std::string, double>>> values;
    std::map<std::string, long> painted;
    // The whole document after the scripts ran, kept so that a test can search it for marks and
    // notes, and print its start when drawing failed.
    std::string dom;
};

// Loads the page in a headless browser and parses the tab-separated list that its script leaves in
// the "numbers" element. The profile folder is made beside the page, so page must lie in a folder
// that may be written to.
Drawn OpenInBrowser(const std::filesystem::path& page) {
    Drawn drawn;
    // No network, no profile left behind: the page must stand alone.
    drawn.dom = Run("chromium --headless --no-sandbox --disable-gpu --disable-extensions --user-data-dir=\"" +
                    (page.parent_path() / "profile").string() + "\" --dump-dom \"file://" + page.string() + "\" 2>/dev/null");
    const std::size_t start = drawn.dom.find("<pre id=\"numbers\">");
    // Without the list only dom is filled. Callers therefore assert on the data-drawn mark before
    // they look up a figure.
    if (start == std::string::npos) return drawn;
    // 18 is the length of the opening tag searched for above. With the tag at 100 and the closing
    // tag at 150, the text starts at 118 and is 150 - 100 - 18 = 32 characters long.
    const std::string numbers = drawn.dom.substr(start + 18, drawn.dom.find("</pre>", start) - start - 18);
    std::istringstream lines(numbers);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        // Two kinds of row have four fields. One that starts with "figure" carries the figure's
        // name second and its painted pixels last; the others are figure, series, label and value.
        // Rows of another length are passed over, and a last field that is no number throws and so
        // fails the test.
        if (fields.size() == 4 && fields[0] == "figure") {
            drawn.painted[fields[1]] = std::stol(fields[3]);
        } else if (fields.size() == 4) {
            drawn.values[fields[0]][fields[1]][fields[2]] = std::stod(fields[3]);
        }
    }
    return drawn;
}

class ReportPage : public CliScratchFolder {
protected:
    // The base class sets up first. A skip raised in SetUp keeps googletest from running the test
    // body, so no test tries to open a page without the browser.
    void SetUp() override {
        CliScratchFolder::SetUp();
        if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed (build.sh installs it)";
    }
};

TEST_F(ReportPage, CheckPageDrawsTheNumbersOfTheTextReport) {
    WriteFile(Path("file.bin"), RandomBytes(30000));
    ASSERT_EQ(RunCli({"pool", "-q", "-o", "pool.fa", "file.bin"}).status, 0);
    // Records outside the range too, so that both colours of bands are drawn.
    WriteFile(Path("more.fa"), ReadFile(Path("pool.fa")) + ">low\nATATATATTAATATATCGATTATA\n>high\nGCGCGGCCGCAGCGCCGCTA\n");
    const CliRun run = RunCli({"check", "--window", "50", "--report", "page.html", "more.fa"});
    // 3 is the status of a check whose input falls short. The report and the page are written all
    // the same, and the rest of the test reads both.
    ASSERT_EQ(run.status, 3) << run.err;
    const Drawn drawn = OpenInBrowser(Path("page.html"));
    // The page must say that all three figures are drawn. This is an assertion because the at()
    // calls below would throw on a page that stopped halfway.
    ASSERT_NE(drawn.dom.find("data-drawn=\"3\""), std::string::npos) << drawn.dom.substr(0, 2000);
    for (const char* figure : {"window-gc", "record-gc", "runs"}) {
        EXPECT_GT(drawn.painted.at(figure), 2000) << figure << " painted almost nothing";
    }
    // The bands, both series together, as the text report counts them.
    std::map<std::string, double> bands;
    // A band can occur in both series, so its counts are added by label: 30 windows inside the
    // range and 2 outside make 32, the single count that the text report gives for the band.
    for (const auto& [series, values] : drawn.values.at("window-gc")) {
        for (const auto& [label, value] : values) bands[label] += value;
    }
    std::istringstream text(run.out);
    std::map<std::string, double> expectedRecordGc;
    double windows = 0;
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> f;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) f.push_back(field);
        if (f[0] == "windows_gc") {
            // Indexing with [] gives 0 for a band the page does not list, so such a band passes
            // only if the text also counts 0.
            EXPECT_EQ(bands[f[1]], std::stod(f[2])) << "band " << f[1];
            windows += std::stod(f[2]);
        } else if (f[0] == "runs_of") {
            // Here at() is stricter: each run length of the text must be listed on the page, even
            // with a count of 0.
            EXPECT_EQ(drawn.values.at("runs").at("runs").at(f[1]), std::stod(f[2])) << "runs of " << f[1];
        } else if (f[0] == "record") {
            // The page labels records by whole per cent. Adding 0.5 before the cut rounds to the
            // nearest: 8.33 becomes 8.83 and counts under "8", 49.5 becomes 50.0 and counts under
            // "50".
            expectedRecordGc[std::to_string(static_cast<int>(std::stod(f[3]) + 0.5))] += 1;
        }
    }
    // The loop above goes from the text to the page. Comparing the sums also catches windows drawn
    // in a band that the text does not have. The values are whole counts, so comparing doubles
    // exactly is sound.
    double drawnWindows = 0;
    for (const auto& [label, value] : bands) drawnWindows += value;
    EXPECT_EQ(drawnWindows, windows);
    // The four extreme bands must exist in this series, since at() throws otherwise, and at least
    // one must hold a window. That shows the second colour was really used.
    EXPECT_GT(drawn.values.at("window-gc").at("outside the range").at("0-5") +
                  drawn.values.at("window-gc").at("outside the range").at("75-80") +
                  drawn.values.at("window-gc").at("outside the range").at("80-85") +
                  drawn.values.at("window-gc").at("outside the range").at("85-90"),
              0);
    for (const auto& [label, value] : drawn.values.at("record-gc").at("records")) {
        EXPECT_EQ(value, expectedRecordGc[label]) << "records at " << label << " %";
    }
    // A page that exists is kept unless -f, and the run says so before it reads.
    const std::string page = ReadFile(Path("page.html"));
    const CliRun again = RunCli({"check", "--report", "page.html", "more.fa"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    // Empty standard output shows that the run stopped before it reported anything.
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(ReadFile(Path("page.html")), page);
    // With -f the same command runs through and ends with 3 again, the verdict on the records, in
    // place of the 1 of the refusal.
    EXPECT_EQ(RunCli({"check", "-f", "--report", "page.html", "more.fa"}).status, 3);
}

// Reads placed by their address (the vote's profile), and reads of a
// nanopore pool at 10 % errors, which only the clusters read (each read
// aligned to its cluster's decoded oligo).
TEST_F(ReportPage, RecoverPageDrawsTheNumbersOfTheTsvReport) {
    struct Case {
        const char* name;
        std::size_t bytes;
        // Extra options for the two commands, put between the fixed options and the input file's
        // name.
        std::vector<std::string> pool, simulate;
        std::size_t bodyLetters;  // positions of the profile
        const char* note;         // how the page says the reads were aligned
    } cases[] = {
        {"placed by address", 40000, {}, {"--dropout", "0.03", "--seed", "3", "--substitution", "0.01", "--insertion", "0.002",
                                          "--deletion", "0.002"}, 150, "their oligo's vote"},
        {"clustered, nanopore", 5000, {"--profile", "nanopore"}, {"--profile", "nanopore", "--seed", "4", "--coverage", "15",
                                                                 "--substitution", "0.04", "--insertion", "0.03", "--deletion", "0.03"},
         204, "clusters whose oligo was known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("file.bin"), RandomBytes(c.bytes));
        // -f is needed because both cases work in one scratch folder: the second writes over the
        // pool and the reads of the first.
        std::vector<std::string> pool = {"pool", "-q", "-f", "-o", "pool.fa"};
        pool.insert(pool.end(), c.pool.begin(), c.pool.end());
        pool.push_back("file.bin");
        ASSERT_EQ(RunCli(pool).status, 0);
        std::vector<std::string> simulate = {"simulate", "-q", "-f", "-o", "reads.fa"};
        simulate.insert(simulate.end(), c.simulate.begin(), c.simulate.end());
        simulate.push_back("pool.fa");
        ASSERT_EQ(RunCli(simulate).status, 0);
        // From here on the reads are all that is left of the data; the next case writes the file
        // anew.
        std::filesystem::remove(Path("file.bin"));
        // Two runs over the same reads that differ only in the report's name: .html gives the
        // page, .tsv the table it is compared with.
        const CliRun page = RunCli({"recover", "-f", "-o", "back.bin", "--report", "report.html", "reads.fa"});
        const CliRun tsv = RunCli({"recover", "-f", "-o", "back.bin", "--report", "report.tsv", "reads.fa"});
        // Only agreement is asked for, as the reads carry errors and losses and the test does not
        // fix how well recovery ends.
        EXPECT_EQ(page.status, tsv.status);
        const Drawn drawn = OpenInBrowser(Path("report.html"));
        ASSERT_NE(drawn.dom.find("data-drawn=\"4\""), std::string::npos) << drawn.dom.substr(0, 2000);
        EXPECT_NE(drawn.dom.find(c.note), std::string::npos);
        for (const char* figure : {"reads", "coverage", "stripes", "errors"}) {
            EXPECT_GT(drawn.painted.at(figure), 2000) << figure << " painted almost nothing";
        }
        std::map<std::string, double> totals, coverage;
        std::map<std::string, std::map<std::string, double>> errors;  // kind -> position -> errors
        std::istringstream text(ReadFile(Path("report.tsv")));
        for (std::string line; std::getline(text, line);) {
            std::vector<std::string> f;
            std::istringstream row(line);
            for (std::string field; std::getline(row, field, '\t');) f.push_back(field);
            // The number of fields tells the parts of the table apart: two make a total, three an
            // oligo, four a position. An oligo row whose second field is 4 adds one to the oligos
            // with 4 reads. Header rows have the same lengths as their data and are left out by
            // their first word.
            if (f.size() == 2) totals[f[0]] = std::stod(f[1]);
            if (f.size() == 3 && f[0] != "oligo") coverage[f[1]] += 1;
            if (f.size() == 4 && f[0] != "position") {
                // A row of 12, 5, 0, 1 means position 12 with 5 substitutions, no insertion and 1
                // deletion.
                errors["substitutions"][f[0]] = std::stod(f[1]);
                errors["insertions"][f[0]] = std::stod(f[2]);
                errors["deletions"][f[0]] = std::stod(f[3]);
            }
        }
        // The error profile: every position of every kind as the report has
        // it, and errors of each kind among them.
        ASSERT_EQ(drawn.values.at("errors").size(), 3u);
        for (const auto& [kind, positions] : errors) {
            // Comparing whole maps demands the same positions as well as the same counts, so a
            // position missing on either side fails.
            EXPECT_EQ(drawn.values.at("errors").at(kind), positions) << kind;
            // Two profiles of zeros would be equal too; the sum makes sure there were errors to
            // compare.
            double sum = 0;
            for (const auto& [position, count] : positions) sum += count;
            EXPECT_GT(sum, 0) << kind;
        }
        // The map is keyed by position, so its size counts distinct positions: 150 in the first
        // case, 204 in the second.
        EXPECT_EQ(errors["substitutions"].size(), c.bodyLetters);
        // More than nine in ten of the used reads must have entered the profile: with 1000 used,
        // at least 901.
        EXPECT_GT(totals.at("profiled_reads"), 0.9 * totals.at("reads_used"));
        const auto& reads0 = drawn.values.at("reads").at("reads");
        EXPECT_EQ(reads0.at("used"), totals.at("reads_used"));
        EXPECT_EQ(reads0.at("other length"), totals.at("rejected_length"));
        EXPECT_EQ(reads0.at("check failed"), totals.at("rejected_check"));
        for (const auto& [label, value] : drawn.values.at("coverage").at("oligos")) {
            EXPECT_EQ(value, coverage[label]) << "oligos with " << label << " reads";
        }
        // Each series of this figure is one state of the oligos, spread over the labels. Summed
        // over them it must give the report's total for that state; a series the page leaves out
        // counts as 0.
        std::map<std::string, double> states;
        for (const auto& [series, values] : drawn.values.at("stripes")) {
            for (const auto& [label, value] : values) states[series] += value;
        }
        EXPECT_EQ(states["read"], totals.at("oligos_read"));
        EXPECT_EQ(states["rebuilt"], totals.at("oligos_rebuilt"));
        EXPECT_EQ(states["missing"], totals.at("oligos_missing"));
        // At least one oligo must not have been read directly, or the two checks above would
        // compare nothing but zeros.
        EXPECT_GT(totals.at("oligos_rebuilt") + totals.at("oligos_missing"), 0);
    }
}

// A record's name cannot act on the page: it is text wherever it shows.
TEST_F(ReportPage, NamesFromTheInputAreText) {
    // The name closes a script element and opens one that changes the title. Copied as it stands
    // into a script of the page, it would run when the page loads.
    WriteFile(Path("t.fa"), ">x</script><script>document.title='owned'</script>\nGATCGATCGATC\n");
    ASSERT_EQ(RunCli({"check", "--report", "page.html", "t.fa"}).status, 0);
    const std::string page = ReadFile(Path("page.html"));
    // Looks at the file as written; the two checks below look at the page after the browser has
    // run it.
    EXPECT_EQ(page.find("document.title='owned'"), std::string::npos) << "the name went into the page unescaped";
    const Drawn drawn = OpenInBrowser(Path("page.html"));
    EXPECT_EQ(drawn.dom.find("<title>owned"), std::string::npos);
    // All three figures are still drawn, so the name did not break the page's own script either.
    EXPECT_NE(drawn.dom.find("data-drawn=\"3\""), std::string::npos);
}

}  // namespace
}  // namespace quenlix::clitest
