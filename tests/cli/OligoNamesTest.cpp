// The oligos' names: every index zero-padded to the width of the last, so
// that the names sort in pool order, in FASTA, TSV and the CSV sheets alike;
// recover's report names the oligos as the pool did.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first field of each line from `first` on, up to `separator`, less a
// leading '>'.
std::vector<std::string> NamesOf(const std::vector<std::string>& lines, std::size_t first, char separator, std::size_t step = 1) {
    std::vector<std::string> names;
    for (std::size_t i = first; i < lines.size(); i += step) {
        std::string name = lines[i].substr(0, lines[i].find(separator));
        if (!name.empty() && name[0] == '>') name.erase(0, 1);
        names.push_back(name);
    }
    return names;
}

class OligoNames : public CliScratchFolder {};

TEST_F(OligoNames, AreZeroPaddedToSortInPoolOrderAndRecoverNamesThemSo) {
    // Pools whose last index has 3 and 4 digits (short oligos, so that
    // few bytes make many).
    for (const std::size_t size : {1500u, 9000u}) {
        SCOPED_TRACE(size);
        WriteFile(Path("file.bin"), RandomBytes(size, 8));
        ASSERT_EQ(RunCli({"pool", "-q", "-f", "--length", "60", "-o", "pool.fa", "file.bin"}).status, 0);
        ASSERT_EQ(RunCli({"pool", "-q", "-f", "--length", "60", "--format", "tsv", "-o", "pool.tsv", "file.bin"}).status, 0);
        ASSERT_EQ(RunCli({"pool", "-q", "-f", "--length", "60", "--format", "order", "-o", "order.csv", "file.bin"}).status, 0);
        const std::vector<std::string> fasta = NamesOf(Lines(ReadFile(Path("pool.fa"))), 0, '\n', 2);
        const std::vector<std::string> tsv = NamesOf(Lines(ReadFile(Path("pool.tsv"))), 1, '\t');
        std::vector<std::string> order;
        for (const std::string& line : Lines(ReadFile(Path("order.csv")))) order.push_back(line.substr(line.find(',') + 1, line.rfind(',') - line.find(',') - 1));
        order.erase(order.begin());
        ASSERT_GT(fasta.size(), 10u);
        EXPECT_EQ(tsv, fasta);
        EXPECT_EQ(order, fasta);
        const std::string last = std::to_string(fasta.size() - 1);
        EXPECT_EQ(fasta.back(), "file.bin_" + last);
        EXPECT_EQ(fasta.front(), "file.bin_" + std::string(last.size() - 1, '0') + "0");
        EXPECT_TRUE(std::is_sorted(fasta.begin(), fasta.end()));

        // The pool read back three times over: the report's oligos are the
        // pool's data and redundancy oligos, under the pool's names.
        ASSERT_EQ(RunCli({"recover", "-q", "-f", "-o", "back.bin", "--report", "report.tsv", "pool.fa", "pool.fa", "pool.fa"}).status, 0);
        const std::vector<std::string> report = Lines(ReadFile(Path("report.tsv")));
        const auto table = std::find(report.begin(), report.end(), "oligo\treads\tstate");
        ASSERT_NE(table, report.end());
        std::vector<std::string> recovered;
        for (auto line = table + 1; line != report.end() && line->find('\t') != std::string::npos && !line->starts_with("position"); ++line) {
            recovered.push_back(line->substr(0, line->find('\t')));
        }
        ASSERT_FALSE(recovered.empty());
        EXPECT_EQ(recovered, std::vector<std::string>(fasta.begin(), fasta.begin() + static_cast<std::ptrdiff_t>(recovered.size())));
    }
}

}  // namespace
}  // namespace quenlix::clitest
