// The reads of a file parsed on several threads are those one thread reads,
// in the same order, with the same failure after the same reads: the
// records cut into blocks at every place, and the records the threads leave
// to the sequence reader (wrapped, damaged, too long) read as it reads them.

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pool/ReadSource.h"
#include "support/Gzip.h"
#include "tools/SequenceReader.h"
#include "support/TestSupport.h"

namespace quenlix::pool {
namespace {

struct Outcome {
    std::vector<std::string> reads;
    std::string failure;  // what Next threw at the end, if it threw
    bool operator==(const Outcome&) const = default;
};

Outcome ReadAll(const std::string& path, const ReadSourceOptions& options) {
    Outcome outcome;
    try {
        ReadSource source(path, options);
        std::string_view read;
        while (source.Next(read)) outcome.reads.emplace_back(read);
    } catch (const RecordTooLong& error) {
        outcome.failure = "too long: record " + std::to_string(error.record);
    } catch (const std::runtime_error& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

std::string Letters(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string letters(count, 'A');
    for (char& c : letters) c = "ACGT"[generator() % 4];
    return letters;
}

// `count` four-line FASTQ records; their qualities begin with '@' or '+'
// now and then, as real ones do.
std::string PlainFastq(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string letters = Letters(20 + generator() % 130, seed + i);
        std::string quality(letters.size(), 'I');
        for (char& q : quality) q = static_cast<char>('!' + generator() % 60);
        if (i % 3 == 0) quality[0] = i % 2 ? '@' : '+';
        text += "@r" + std::to_string(i) + (i % 5 ? "" : " run=1") + "\n" + letters + "\n" + (i % 4 ? "+" : "+r") + "\n" +
                quality + "\n";
        if (i % 7 == 0) text += "\n";
    }
    return text;
}

std::string PlainFasta(int count, unsigned seed) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string letters = Letters(30 + (i * 37) % 120, seed + i);
        // A '>' inside a line begins no record.
        text += ">r" + std::to_string(i) + (i % 6 ? "" : " a>b") + "\n" + (i % 10 == 3 ? ">\n" : "");
        // Some records wrapped, some in one line, now and then a blank line.
        if (i % 4 == 0) {
            text += letters.substr(0, 20) + "\n" + letters.substr(20) + "\n";
        } else {
            text += letters + "\n";
        }
        if (i % 9 == 0) text += "\n";
    }
    return text;
}

struct InputCase {
    const char* name;
    std::string text;
};

std::vector<InputCase> Cases() {
    const std::string fastq = PlainFastq(300, 1);
    const std::string fasta = PlainFasta(300, 2);
    const std::string half = fastq.substr(0, fastq.find("\n@r150") + 1);
    const std::string rest = fastq.substr(half.size());
    const std::string fastaHalf = fasta.substr(0, fasta.find("\n>r150") + 1);
    const std::string fastaRest = fasta.substr(fastaHalf.size());
    return {
        {"plain FASTQ", fastq},
        {"plain FASTA", fasta},
        {"FASTQ without its last line end", fastq.substr(0, fastq.size() - 1)},
        {"FASTA without its last line end", fasta.substr(0, fasta.size() - 1)},
        {"FASTQ with CR LF and a byte-order mark", "\xEF\xBB\xBF" + std::string("@a\r\nACGTACGTAC\r\n+\r\nIIIIIIIIII\r\n") + fastq},
        {"FASTA with lone CRs", ">a\rACGT\rAC\r>b\rGGGG\r" + fasta},
        {"FASTQ with a wrapped record in the middle", half + "@w\nACGTA\nCGT\n+\nIIII\nIIII\n" + rest},
        {"FASTQ with empty sequences", half + "@e\n\n+\n\n" + rest + "@f\n\n+\n"},
        {"FASTQ with a sequence line missing", half + "@e\n+\n\n" + rest},
        {"FASTQ whose '+' lines look like a record", half + "@e\n+\n+\n+\n" + rest},
        {"FASTQ with a quality too short", half + "@q\nACGTACGT\n+\nIIII\n" + rest},
        {"FASTQ with a quality too long", half + "@q\nACGT\n+\nIIIIIII\n" + rest},
        {"FASTQ with a record that is not one", half + "ACGT\n" + rest},
        {"FASTQ cut inside a record", fastq.substr(0, fastq.size() - 30)},
        {"FASTQ ending in its '+' line", half + "@z\nACGT\n+"},
        {"FASTA with a header and no letters", fastaHalf + ">empty\n" + fastaRest + ">last"},
        {"FASTA with order-sheet lines", fastaHalf + ">s\nname\tACGTTGCA\tx\n>t\nID,AAA,CCCCCC\n" + fastaRest},
        {"FASTQ with a read longer than any", half + "@long\n" + Letters(kLongestOligoRecord + 1, 3) + "\n+\n" +
                                                   std::string(kLongestOligoRecord + 1, 'I') + "\n" + rest},
        {"FASTA with a read longer than any", fastaHalf + ">long\n" + Letters(kLongestOligoRecord + 5, 4) + "\n" + fastaRest},
        {"FASTA with a header longer than any", fastaHalf + ">" + std::string(tools::kLongestName + 1, 'h') + "\nACGT\n" + fastaRest},
        {"FASTQ with a header longer than any", half + "@" + std::string(tools::kLongestName + 1, 'h') + "\nACGT\n+\nIIII\n" + rest},
        // A record longer than the longest block, its letters few: the
        // reader reads it, and the records after it.
        {"FASTQ with a long '+' line", half + "@plus\nACGT\n+" + std::string(5 << 20, 'p') + "\nIIII\n" + rest},
    };
}

constexpr std::size_t kBlockSizes[] = {1, 61, 4096};
constexpr unsigned kThreadCounts[] = {2, 5};

class ReadSourceThreads : public testing::ScratchFolder {};

TEST_F(ReadSourceThreads, ReadAsOneThreadReadsThemWhereverTheBlocksAreCut) {
    for (const InputCase& input : Cases()) {
        // The gzip inputs read through the inflater's thread: the plain
        // cases and one the reader takes over are enough for that.
        const std::string_view name = input.name;
        const bool gzipToo = name.starts_with("plain") || name.ends_with("in the middle");
        for (const bool compressed : {false, true}) {
            if (compressed && !gzipToo) continue;
            const std::string path = Path("reads").string();
            testing::WriteFile(path, compressed ? testing::Gzip(input.text) : input.text);
            const Outcome expected = ReadAll(path, {1});
            ASSERT_FALSE(expected.reads.empty()) << input.name;
            for (const unsigned threads : kThreadCounts) {
                for (const std::size_t block : kBlockSizes) {
                    EXPECT_EQ(ReadAll(path, {threads, block}), expected)
                        << input.name << (compressed ? ", gzip" : "") << ", " << threads << " threads, blocks of " << block;
                }
            }
        }
    }
}

// A gzip input cut short fails after the same reads, with the same reason.
TEST_F(ReadSourceThreads, AGzipCutShortFailsAsWithOneThread) {
    for (const std::string& text : {PlainFastq(4000, 5), PlainFasta(4000, 6)}) {
        const std::string whole = testing::Gzip(text);
        for (const std::size_t kept : {whole.size() / 3, whole.size() - 9}) {
            const std::string path = Path("cut.gz").string();
            testing::WriteFile(path, whole.substr(0, kept));
            const Outcome expected = ReadAll(path, {1});
            ASSERT_FALSE(expected.failure.empty());
            for (const unsigned threads : kThreadCounts) {
                EXPECT_EQ(ReadAll(path, {threads, 512}), expected) << threads << " threads, " << kept << " bytes kept";
            }
        }
    }
}

}  // namespace
}  // namespace quenlix::pool
