// The read models of simulate: the plain one stays byte for byte what it
// was; the nanopore one is checked on the statistics of a sample of its
// reads, each measured from the reads alone.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRunner.h"
#include "pool/Simulate.h"

namespace quenlix::pooltest {
namespace {

using pool::ReadProfile;
using pool::SimulateOptions;

struct Record {
    std::string letters, qualities;
};

std::string ReadsText(const std::vector<std::string>& oligos, const SimulateOptions& options) {
    std::string text;
    pool::Simulate(oligos, options, [&](const char* data, std::size_t size) { text.append(data, size); });
    return text;
}

std::vector<Record> RecordsOf(const std::string& text, bool fastq) {
    std::vector<Record> records;
    std::istringstream in(text);
    std::string name, letters, plus, qualities;
    while (std::getline(in, name) && std::getline(in, letters)) {
        Record record{letters, {}};
        if (fastq && std::getline(in, plus) && std::getline(in, qualities)) record.qualities = qualities;
        records.push_back(record);
    }
    return records;
}

std::vector<std::string> RandomOligos(std::size_t count, std::size_t length, const char* letters, std::uint32_t seed) {
    std::mt19937 engine(seed);
    const std::size_t kinds = std::char_traits<char>::length(letters);
    std::vector<std::string> oligos(count);
    for (auto& oligo : oligos) {
        for (std::size_t i = 0; i < length; ++i) oligo += letters[engine() % kinds];
    }
    return oligos;
}

SimulateOptions Nanopore(std::uint64_t seed, double coverage) {
    SimulateOptions options;
    options.seed = seed;
    options.coverage = coverage;
    options.profile = ReadProfile::kNanopore;
    options.threads = 2;
    return options;
}

TEST(SimulatePlain, GivesTheSameBytesAsItAlwaysHas) {
    // The plain model's run of this pool, as it was before the nanopore
    // profile was added beside it: length and CRC-32 of the whole output.
    std::mt19937 engine(2027);
    std::vector<std::string> oligos(300);
    for (auto& oligo : oligos) {
        for (int i = 0; i < 120; ++i) oligo += "GATC"[engine() & 3];
    }
    for (const unsigned threads : {1u, 3u}) {
        SimulateOptions options;
        options.seed = 9;
        options.coverage = 7;
        options.dropout = 0.1;
        options.substitution = 0.01;
        options.insertion = 0.005;
        options.deletion = 0.007;
        options.reverse = 0.5;
        options.fastq = true;
        options.threads = threads;
        const std::string text = ReadsText(oligos, options);
        EXPECT_EQ(text.size(), 471745u);
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())), 0xebf5aeaeu);
    }
}

// Where a read with deletions only, or insertions only, differs from its
// oligo: the oligo places deleted, or before which letters were inserted.
// The shorter is a subsequence of the longer, and matching each of its
// letters as early as it can finds one way it is; where a letter could
// have gone from several places, they lie side by side, in one run or a
// few letters apart.
std::vector<std::size_t> PlacesOf(const std::string& oligo, const std::string& read, bool deletions) {
    const std::string& longer = deletions ? oligo : read;
    const std::string& shorter = deletions ? read : oligo;
    std::vector<std::size_t> places;
    std::size_t j = 0;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        if (j < shorter.size() && longer[i] == shorter[j]) {
            ++j;
        } else {
            places.push_back(deletions ? i : j);
        }
    }
    return places;
}

TEST(SimulateNanopore, ErrorRatesAreTheMeansAndIndelsThreeTimesLikelierInRuns) {
    // One oligo, its first half without a letter beside an equal one, its
    // second half all in runs of two.
    std::mt19937 engine(4);
    std::string oligo;
    auto nextLetter = [&] {
        char letter;
        do letter = "GATC"[engine() & 3];
        while (!oligo.empty() && letter == oligo.back());
        return letter;
    };
    while (oligo.size() < 80) oligo += nextLetter();
    while (oligo.size() < 160) oligo += std::string(2, nextLetter());
    // One kind of error at a time, so that each is counted exactly: the
    // letters a read lacks or has over its oligo, or those that differ.
    enum class Kind { kSubstitution, kInsertion, kDeletion };
    struct Case {
        Kind kind;
        double runFactor;
    };
    // A run factor of 1 shows the measure itself has no lean to the runs.
    for (const Case c : {Case{Kind::kSubstitution, 3}, Case{Kind::kInsertion, 3}, Case{Kind::kDeletion, 3}, Case{Kind::kDeletion, 1}}) {
        SimulateOptions options = Nanopore(5 + static_cast<int>(c.kind), 400);
        (c.kind == Kind::kSubstitution ? options.substitution : c.kind == Kind::kInsertion ? options.insertion : options.deletion) = 0.05;
        options.nanopore.runFactor = c.runFactor;
        options.nanopore.trimmed = 0;
        options.nanopore.flanked = 0;
        const std::vector<Record> reads = RecordsOf(ReadsText(std::vector<std::string>(4, oligo), options), false);
        ASSERT_GT(reads.size(), 600u);
        double errors = 0, plainHalf = 0, runHalf = 0;
        for (const Record& read : reads) {
            if (c.kind == Kind::kSubstitution) {
                ASSERT_EQ(read.letters.size(), oligo.size());
                for (std::size_t i = 0; i < oligo.size(); ++i) errors += read.letters[i] != oligo[i];
                continue;
            }
            const std::vector<std::size_t> places = PlacesOf(oligo, read.letters, c.kind == Kind::kDeletion);
            errors += static_cast<double>(places.size());
            for (const std::size_t at : places) (at < 80 ? plainHalf : runHalf) += 1;
        }
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + ", run factor " + std::to_string(c.runFactor));
        EXPECT_NEAR(errors / static_cast<double>(reads.size() * oligo.size()), 0.05, 0.0035);
        if (c.kind != Kind::kSubstitution) {
            EXPECT_NEAR(runHalf / plainHalf, c.runFactor, 0.13 * c.runFactor);
        }
    }
}

TEST(SimulateNanopore, CoverageIsLogNormalAroundTheMean) {
    const std::vector<std::string> oligos = RandomOligos(3000, 48, "GATC", 7);
    auto readsPerOligo = [&](const SimulateOptions& options) {
        std::map<std::string, int> count;
        for (const Record& read : RecordsOf(ReadsText(oligos, options), false)) ++count[read.letters];
        std::vector<double> counts;
        for (const std::string& oligo : oligos) counts.push_back(count.count(oligo) ? count[oligo] : 0);
        return counts;
    };
    auto meanAndVariance = [](const std::vector<double>& values) {
        double sum = 0, squares = 0;
        for (const double v : values) sum += v, squares += v * v;
        const double mean = sum / static_cast<double>(values.size());
        return std::pair{mean, squares / static_cast<double>(values.size()) - mean * mean};
    };
    SimulateOptions nanopore = Nanopore(8, 20);
    nanopore.nanopore.trimmed = 0;
    nanopore.nanopore.flanked = 0;
    const auto [mean, variance] = meanAndVariance(readsPerOligo(nanopore));
    EXPECT_NEAR(mean, 20, 0.6);
    // Poisson around a log-normal mean: 20 + 20^2 (e^(0.5^2) - 1), about 134.
    EXPECT_NEAR(variance, 134, 25);
    SimulateOptions plain;
    plain.seed = 8;
    plain.coverage = 20;
    const auto [plainMean, plainVariance] = meanAndVariance(readsPerOligo(plain));
    EXPECT_NEAR(plainMean, 20, 0.6);
    EXPECT_NEAR(plainVariance, 20, 4);
}

TEST(SimulateNanopore, ReadsAreCutAndFlankedAsOften) {
    // Oligos of A and T between adapters of C and of G: a read's letters say
    // how much of each it holds.
    const std::vector<std::string> oligos = RandomOligos(40, 100, "AT", 9);
    SimulateOptions options = Nanopore(10, 150);
    options.nanopore.coverageSpread = 0;
    options.nanopore.leadAdapter = std::string(30, 'C');
    options.nanopore.trailAdapter = std::string(30, 'G');
    const std::vector<Record> reads = RecordsOf(ReadsText(oligos, options), false);
    ASSERT_GT(reads.size(), 5000u);
    double leadFlanked = 0, leadLetters = 0, cut = 0, cutFromStart = 0;
    std::size_t longestFlank = 0, shortestKept = 100;
    for (const Record& read : reads) {
        const std::string& r = read.letters;
        const std::size_t lead = r.find_first_not_of('C');
        const std::size_t trail = r.size() - 1 - r.find_last_not_of('G');
        const std::string kept = r.substr(lead, r.size() - lead - trail);
        ASSERT_EQ(kept.find_first_not_of("AT"), std::string::npos) << r;
        leadFlanked += lead > 0;
        leadLetters += static_cast<double>(lead);
        longestFlank = std::max({longestFlank, lead, trail});
        if (kept.size() < 100) {
            ++cut;
            shortestKept = std::min(shortestKept, kept.size());
            // A cut read keeps one end of its oligo: its start or its end.
            const bool keptStart = std::any_of(oligos.begin(), oligos.end(), [&](const std::string& o) { return o.compare(0, kept.size(), kept) == 0; });
            cutFromStart += !keptStart;
        }
    }
    const double total = static_cast<double>(reads.size());
    EXPECT_NEAR(leadFlanked / total, 0.3, 0.03);
    EXPECT_NEAR(leadLetters / leadFlanked, 10.5, 0.6);  // 1 to 20 letters, evenly
    EXPECT_EQ(longestFlank, 20u);
    EXPECT_NEAR(cut / total, 0.05, 0.012);
    EXPECT_GE(shortestKept, 69u);
    EXPECT_NEAR(cutFromStart / cut, 0.5, 0.12);
}

TEST(SimulateNanopore, QualitiesAreLowerOnWrongLettersAndRunsRepeat) {
    const std::vector<std::string> oligos = RandomOligos(200, 80, "GATC", 11);
    SimulateOptions options = Nanopore(12, 10);
    options.substitution = 0.1;
    options.fastq = true;
    options.nanopore.trimmed = 0;
    options.nanopore.flanked = 0;
    const std::string text = ReadsText(oligos, options);
    std::map<std::string, int> known;
    for (const std::string& oligo : oligos) known[oligo] = 1;
    double rightSum = 0, right = 0, wrongSum = 0, wrong = 0;
    for (const Record& read : RecordsOf(text, true)) {
        ASSERT_EQ(read.qualities.size(), read.letters.size());
        // Substitutions only: the oligo is the one that differs least.
        const std::string* best = nullptr;
        int fewest = 1 << 30;
        for (const std::string& oligo : oligos) {
            int differ = 0;
            for (std::size_t i = 0; i < oligo.size(); ++i) differ += oligo[i] != read.letters[i];
            if (differ < fewest) fewest = differ, best = &oligo;
        }
        for (std::size_t i = 0; i < best->size(); ++i) {
            const double quality = read.qualities[i] - 33;
            if ((*best)[i] == read.letters[i]) rightSum += quality, ++right;
            else wrongSum += quality, ++wrong;
        }
    }
    EXPECT_GT(rightSum / right, 15);
    EXPECT_LT(wrongSum / wrong, 10);
    // The same seed gives the same bytes on any number of threads.
    options.threads = 1;
    EXPECT_EQ(ReadsText(oligos, options), text);
}

TEST(SimulateCommand, ProfileNamesTheReadModel) {
    const std::vector<std::string> oligos = RandomOligos(30, 90, "GATC", 13);
    std::string pool;
    for (std::size_t k = 0; k < oligos.size(); ++k) pool += ">oligo" + std::to_string(k) + "\n" + oligos[k] + "\n";
    const std::vector<std::string> common{"simulate", "--seed", "3", "--fastq", "--substitution", "0.04", "--insertion", "0.03",
                                          "--deletion", "0.03", "-"};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.begin() + 1, extra.begin(), extra.end());
        const clitest::CliRun result = clitest::RunCli(arguments, clitest::WithInput(pool));
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    };
    SimulateOptions options = Nanopore(3, 10);
    options.fastq = true;
    options.substitution = 0.04;
    options.insertion = 0.03;
    options.deletion = 0.03;
    EXPECT_EQ(run({"--profile", "nanopore"}), ReadsText(oligos, options));
    options.profile = ReadProfile::kPlain;
    EXPECT_EQ(run({"--profile", "plain"}), ReadsText(oligos, options));
    EXPECT_EQ(run({}), ReadsText(oligos, options));
}

}  // namespace
}  // namespace quenlix::pooltest
