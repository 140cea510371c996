// The sequence reader on FASTA, FASTQ, one sequence a line and raw input,
// plain or gzip, from files and pipes, record by record and in small blocks.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "tools/SequenceReader.h"

namespace quenlix::testing {
namespace {

using tools::SequenceFormat;
using tools::SequenceReader;
using tools::SequenceRecord;

using Records = std::vector<std::pair<std::string, std::string>>;

std::string Gzip(const std::string& bytes, int level = 6) {
    uLongf size = compressBound(bytes.size()) + 64;
    std::string out(size, '\0');
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Records ReadAll(SequenceReader& reader) {
    Records records;
    SequenceRecord record;
    while (reader.Next(record)) {
        records.emplace_back(record.name, record.sequence);
    }
    return records;
}

// The same records read through blocks of `block` letters.
Records ReadInBlocks(SequenceReader& reader, std::size_t block) {
    Records records;
    std::vector<char> letters(block);
    while (reader.NextRecord()) {
        std::string sequence;
        for (std::size_t got; (got = reader.ReadLetters(letters.data(), block)) > 0;) {
            EXPECT_LE(got, block);
            sequence.append(letters.data(), got);
        }
        records.emplace_back(reader.Name(), sequence);
    }
    return records;
}

struct ReadCase {
    const char* what;
    std::string input;
    SequenceFormat format;
    Records expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

const std::vector<ReadCase> kReadCases = {
    {"fasta with description and wrapped lines", ">seq1 test run\nATGG\nCCTA\nA\n>s2\nGG\n", SequenceFormat::Fasta,
     {{"seq1 test run", "ATGGCCTAA"}, {"s2", "GG"}}},
    {"fasta with CR LF and no final line end", ">a b\r\nAC\r\nGT\r\n>c\r\nTT", SequenceFormat::Fasta,
     {{"a b", "ACGT"}, {"c", "TT"}}},
    {"fasta with blank lines and an empty record", "\n\n>e\n>f\nAC\n\nGT\n\n", SequenceFormat::Fasta,
     {{"e", ""}, {"f", "ACGT"}}},
    {"fasta keeps case, spaces and other letters", ">x\nac gt\tNry-*\n", SequenceFormat::Fasta, {{"x", "ac gt\tNry-*"}}},
    {"fasta where a CR stands inside a line", ">x\nA\rC\n", SequenceFormat::Fasta, {{"x", "A\rC"}}},
    {"fastq of two reads", "@r1 x\nACGT\n+\nIIII\n@r2\nGG\n+r2\n!!\n", SequenceFormat::Fastq,
     {{"r1 x", "ACGT"}, {"r2", "GG"}}},
    {"fastq with wrapped sequence and quality", "@r\nAC\nGT\n+\nII\nII\n@s\nA\n+\n@\n", SequenceFormat::Fastq,
     {{"r", "ACGT"}, {"s", "A"}}},
    {"fastq whose quality starts with '@'", "@r\nAC\n+\n@@\n@s\nT\n+\n#\n", SequenceFormat::Fastq,
     {{"r", "AC"}, {"s", "T"}}},
    {"fastq with CR LF and an empty read", "@r\r\nAC\r\n+\r\nII\r\n@e\r\n\r\n+\r\n\r\n", SequenceFormat::Fastq,
     {{"r", "AC"}, {"e", ""}}},
    {"lines named by their line numbers", "ACGT\nGG\r\n\nTTA", SequenceFormat::Lines,
     {{"1", "ACGT"}, {"2", "GG"}, {"4", "TTA"}}},
    {"raw keeps every byte", ">x\r\nAC\n", SequenceFormat::Raw, {{"", ">x\r\nAC\n"}}},
    {"raw of nothing is one empty record", "", SequenceFormat::Raw, {{"", ""}}},
    {"fasta of nothing has no record", "", SequenceFormat::Fasta, {}},
    {"auto finds fasta", "\n>a\nAC\n", SequenceFormat::Auto, {{"a", "AC"}}},
    {"auto finds fastq", "@a\nAC\n+\nII\n", SequenceFormat::Auto, {{"a", "AC"}}},
    {"auto finds lines", "ACGT\nTT\n", SequenceFormat::Auto, {{"1", "ACGT"}, {"2", "TT"}}},
    {"auto takes text without line ends as raw", "ACGTGGA", SequenceFormat::Auto, {{"", "ACGTGGA"}}},
};

class ReadCaseTest : public ScratchFolder, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCaseTest, PlainFileGivesTheRecords) {
    WriteFile(Path("in"), GetParam().input);
    SequenceReader reader(Path("in").string(), GetParam().format);
    EXPECT_EQ(ReadAll(reader), GetParam().expected);
}

TEST_P(ReadCaseTest, BlocksOfAnySizeGiveTheSameLetters) {
    WriteFile(Path("in"), GetParam().input);
    for (const std::size_t block : {1, 2, 3, 7, 4096}) {
        SequenceReader reader(Path("in").string(), GetParam().format);
        EXPECT_EQ(ReadInBlocks(reader, block), GetParam().expected) << "blocks of " << block;
    }
}

TEST_P(ReadCaseTest, GzipReadsAsThePlainTextExceptInRaw) {
    const std::string packed = Gzip(GetParam().input);
    WriteFile(Path("in.gz"), packed);
    SequenceReader reader(Path("in.gz").string(), GetParam().format);
    if (GetParam().format == SequenceFormat::Raw) {
        EXPECT_EQ(ReadAll(reader), (Records{{"", packed}}));
    } else {
        EXPECT_EQ(ReadAll(reader), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadCaseTest, ::testing::ValuesIn(kReadCases));

class SequenceReaderTest : public ScratchFolder {};

TEST_F(SequenceReaderTest, AutoReportsTheFormatItChose) {
    const std::vector<std::pair<std::string, SequenceFormat>> cases = {
        {">a\nA\n", SequenceFormat::Fasta}, {"@a\nA\n+\nI\n", SequenceFormat::Fastq},
        {"AC\nGT\n", SequenceFormat::Lines}, {"ACGT", SequenceFormat::Raw}, {"", SequenceFormat::Raw}};
    for (const auto& [input, format] : cases) {
        WriteFile(Path("in.gz"), Gzip(input));
        SequenceReader reader(Path("in.gz").string(), SequenceFormat::Auto);
        EXPECT_EQ(reader.Format(), format) << input;
    }
}

TEST_F(SequenceReaderTest, ConcatenatedGzipMembersReadAsOneText) {
    WriteFile(Path("in.gz"), Gzip(">a\nAC") + Gzip("GT\n>b\nT\n"));
    SequenceReader reader(Path("in.gz").string(), SequenceFormat::Fasta);
    EXPECT_EQ(ReadAll(reader), (Records{{"a", "ACGT"}, {"b", "T"}}));
}

TEST_F(SequenceReaderTest, LinesLongerThanTheBufferStreamWhole) {
    // A record of three megabytes in lines of a megabyte and a half, with
    // CR LF line ends that fall across the buffer's edges.
    std::string letters = RandomBytes(3 << 20, 3);
    for (char& c : letters) {
        c = "ACGT"[static_cast<unsigned char>(c) & 3];
    }
    const std::size_t half = letters.size() / 2;
    const std::string text = ">big one\r\n" + letters.substr(0, half) + "\r\n" + letters.substr(half) + "\r\n>next\r\nA\r\n";
    WriteFile(Path("in"), text);
    WriteFile(Path("in.gz"), Gzip(text, 1));
    for (const char* name : {"in", "in.gz"}) {
        SequenceReader reader(Path(name).string(), SequenceFormat::Auto);
        EXPECT_EQ(ReadInBlocks(reader, 100000), (Records{{"big one", letters}, {"next", "A"}})) << name;
    }
}

TEST_F(SequenceReaderTest, NextRecordSkipsWhatIsLeftOfTheCurrentOne) {
    WriteFile(Path("in"), "@a\nACGT\n+\nIIII\n@b\nGG\n+\nII\n");
    SequenceReader reader(Path("in").string(), SequenceFormat::Fastq);
    ASSERT_TRUE(reader.NextRecord());
    char two[2];
    EXPECT_EQ(reader.ReadLetters(two, 2), 2u);
    ASSERT_TRUE(reader.NextRecord());
    EXPECT_EQ(reader.Name(), "b");
    EXPECT_FALSE(reader.NextRecord() && reader.NextRecord());
}

TEST_F(SequenceReaderTest, FastqQualityReadsAfterTheLettersOrIsSkipped) {
    WriteFile(Path("in"), "@a\nACG\nT\n+\nII\n#@\n@b\nGG\n+\n!$\n@e\n\n+\n\n@c\nT\n+\nZ\n");
    for (const std::size_t block : {1, 3, 100}) {
        SequenceReader reader(Path("in").string(), SequenceFormat::Fastq);
        reader.KeepQuality(true);
        std::vector<std::string> seen;
        std::vector<char> buffer(block);
        while (reader.NextRecord()) {
            std::string letters, quality;
            for (std::size_t got; (got = reader.ReadLetters(buffer.data(), block)) > 0;) {
                letters.append(buffer.data(), got);
            }
            if (reader.Name() == "b") {
                seen.push_back(reader.Name() + ":" + letters + ":(not read)");
                continue;  // the next record must still be found
            }
            for (std::size_t got; (got = reader.ReadQuality(buffer.data(), block)) > 0;) {
                quality.append(buffer.data(), got);
            }
            seen.push_back(reader.Name() + ":" + letters + ":" + quality);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"a:ACGT:II#@", "b:GG:(not read)", "e::", "c:T:Z"}))
            << "blocks of " << block;
    }
}

// A pipe that hands its bytes over one at a time: every read is short, and
// only the writer's close ends the input.
TEST_F(SequenceReaderTest, ShortReadsFromAPipeAreNotTheEnd) {
    const std::string text = Gzip(">a\nACGT\nTT\n>b\nGG\n");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (const char c : text) {
            ASSERT_EQ(::write(ends[1], &c, 1), 1);
            std::this_thread::yield();
        }
        ::close(ends[1]);
    });
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    Records records;
    {
        SequenceReader reader("-", SequenceFormat::Auto);
        EXPECT_EQ(reader.SourceName(), "standard input");
        records = ReadAll(reader);
    }
    writer.join();
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    EXPECT_EQ(records, (Records{{"a", "ACGTTT"}, {"b", "GG"}}));
}

struct BadCase {
    const char* what;
    std::string input;
    SequenceFormat format;
    std::string reason;  // a part of the message
};

TEST_F(SequenceReaderTest, MalformedInputIsAnErrorThatSaysWhere) {
    const std::string truncated = Gzip(">a\n" + std::string(5000, 'A') + "\n");
    const std::vector<BadCase> cases = {
        {"fasta without '>'", "ACGT\n>a\nA\n", SequenceFormat::Fasta, "line 1: a fasta record starts with '>'"},
        {"fastq without '@'", "@a\nA\n+\nI\n\nxyz\n", SequenceFormat::Fastq, "line 6: a fastq record starts with '@'"},
        {"fastq without '+'", "@a\nACGT\n", SequenceFormat::Fastq, "record 'a' ends without its '+' line"},
        {"fastq quality short", "@a\nACGT\n+\nII\n", SequenceFormat::Fastq, "its quality is shorter"},
        {"fastq quality long", "@a\nAC\n+\nIII\n", SequenceFormat::Fastq, "its quality is longer"},
        {"gzip cut short", truncated.substr(0, truncated.size() - 9), SequenceFormat::Fasta, "gzip"},
    };
    for (const BadCase& c : cases) {
        WriteFile(Path("in"), c.input);
        try {
            SequenceReader reader(Path("in").string(), c.format);
            ReadAll(reader);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const tools::SequenceReadError& error) {
            EXPECT_EQ(error.Source(), Path("in").string()) << c.what;
            EXPECT_NE(error.Reason().find(c.reason), std::string::npos) << c.what << ": " << error.Reason();
        }
    }
}

TEST_F(SequenceReaderTest, MissingFileAndFolderAreErrors) {
    EXPECT_THROW(SequenceReader(Path("none").string(), SequenceFormat::Fasta), tools::SequenceReadError);
    EXPECT_THROW(SequenceReader(dir_.string(), SequenceFormat::Raw), tools::SequenceReadError);
}

TEST(SequenceFormatNames, ParseAndNameAgree) {
    for (const char* name : {"raw", "fasta", "fastq", "lines", "auto"}) {
        const auto format = tools::ParseSequenceFormat(name);
        ASSERT_TRUE(format.has_value()) << name;
        EXPECT_EQ(tools::NameOf(*format), name);
    }
    EXPECT_FALSE(tools::ParseSequenceFormat("FASTA").has_value());
    EXPECT_FALSE(tools::ParseSequenceFormat("").has_value());
}

}  // namespace
}  // namespace quenlix::testing
