// The sequence reader on FASTA, FASTQ, one sequence a line and raw input,
// plain or gzip, from files and pipes, record by record and in small blocks.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "tools/SequenceReader.h"
#include "support/Gzip.h"

namespace quenlix::testing {
namespace {

using tools::SequenceFormat;
using tools::SequenceReader;
using tools::SequenceRecord;

using Records = std::vector<std::pair<std::string, std::string>>;

using quenlix::testing::Gzip;

// Takes whole records through Next until it returns false. `record` is used again for each call,
// so its name and letters are copied out. An error thrown by the reader passes through to the
// test.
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
    // Goes through NextRecord and ReadLetters where ReadAll uses Next, so that one list of
    // expected records checks both ways of reading.
    Records records;
    std::vector<char> letters(block);
    while (reader.NextRecord()) {
        std::string sequence;
        // A return of 0 ends the record, so `block` must be at least 1. For an empty record the
        // first call returns 0, and the record is kept with an empty sequence.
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

// GoogleTest finds this by the argument's type, so it has to stay in ReadCase's namespace. A
// failing case is then shown by its description instead of its contents.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

// Each case runs as a plain file, in blocks and as gzip. The byte-order marks are literals of
// their own because a hex escape takes in all hex digits that follow: joined to "AC", the last
// escape would swallow both letters. Line ends are counted closely: in "AC\rGT\r\nT\n\rGG" the CR
// LF is one end but LF CR is two, so record 4 is empty. The fastq quality "@@" belongs to its
// read, since two letters still need their quality.
const std::vector<ReadCase> kReadCases = {
    {"fasta with description and wrapped lines", ">seq1 test run\nATGG\nCCTA\nA\n>s2\nGG\n", SequenceFormat::Fasta,
     {{"seq1 test run", "ATGGCCTAA"}, {"s2", "GG"}}},
    {"fasta with CR LF and no final line end", ">a b\r\nAC\r\nGT\r\n>c\r\nTT", SequenceFormat::Fasta,
     {{"a b", "ACGT"}, {"c", "TT"}}},
    {"fasta with blank lines and an empty record", "\n\n>e\n>f\nAC\n\nGT\n\n", SequenceFormat::Fasta,
     {{"e", ""}, {"f", "ACGT"}}},
    {"fasta keeps case, spaces and other letters", ">x\nac gt\tNry-*\n", SequenceFormat::Fasta, {{"x", "ac gt\tNry-*"}}},
    {"fasta where a lone CR ends a line", ">x\nA\rC\n", SequenceFormat::Fasta, {{"x", "AC"}}},
    {"fasta with CR line ends only (old Mac files)", ">a b\rAC\rGT\r>c\rTT\r", SequenceFormat::Fasta,
     {{"a b", "ACGT"}, {"c", "TT"}}},
    {"auto finds fasta with CR line ends only", ">a\rAC\r\r>c\rT", SequenceFormat::Auto, {{"a", "AC"}, {"c", "T"}}},
    {"fastq with CR line ends only", "@r\rAC\r+\rII\r@s\rT\r+\r#\r", SequenceFormat::Fastq,
     {{"r", "AC"}, {"s", "T"}}},
    {"lines with CR, LF and CR LF alike", "AC\rGT\r\nT\n\rGG", SequenceFormat::Lines,
     {{"1", "AC"}, {"2", "GT"}, {"3", "T"}, {"4", ""}, {"5", "GG"}}},
    {"byte-order mark before fasta", "\xEF\xBB\xBF" ">a\nAC\n", SequenceFormat::Auto, {{"a", "AC"}}},
    {"byte-order mark before fasta named", "\xEF\xBB\xBF" ">a\nAC\n", SequenceFormat::Fasta, {{"a", "AC"}}},
    {"byte-order mark before fastq", "\xEF\xBB\xBF" "@a\r\nAC\r\n+\r\nII\r\n", SequenceFormat::Auto, {{"a", "AC"}}},
    {"byte-order mark before lines", "\xEF\xBB\xBF" "AC\nG\n", SequenceFormat::Auto, {{"1", "AC"}, {"2", "G"}}},
    {"records or raw finds fasta", "\xEF\xBB\xBF" "\n>a\nAC\n", SequenceFormat::RecordsOrRaw, {{"a", "AC"}}},
    {"records or raw finds fastq", "@a\nAC\n+\nII\n", SequenceFormat::RecordsOrRaw, {{"a", "AC"}}},
    {"records or raw keeps every byte of anything else", "\xEF\xBB\xBF" "AC\r\nG>T\r", SequenceFormat::RecordsOrRaw,
     {{"", "\xEF\xBB\xBF" "AC\r\nG>T\r"}}},
    {"records or raw of nothing is the window's empty text", "", SequenceFormat::RecordsOrRaw, {{"", ""}}},
    {"fastq of two reads", "@r1 x\nACGT\n+\nIIII\n@r2\nGG\n+r2\n!!\n", SequenceFormat::Fastq,
     {{"r1 x", "ACGT"}, {"r2", "GG"}}},
    {"fastq with wrapped sequence and quality", "@r\nAC\nGT\n+\nII\nII\n@s\nA\n+\n@\n", SequenceFormat::Fastq,
     {{"r", "ACGT"}, {"s", "A"}}},
    {"fastq whose quality starts with '@'", "@r\nAC\n+\n@@\n@s\nT\n+\n#\n", SequenceFormat::Fastq,
     {{"r", "AC"}, {"s", "T"}}},
    {"fastq with CR LF and an empty read", "@r\r\nAC\r\n+\r\nII\r\n@e\r\n\r\n+\r\n\r\n", SequenceFormat::Fastq,
     {{"r", "AC"}, {"e", ""}}},
    {"lines named by their line numbers, blank lines kept", "ACGT\nGG\r\n\nTTA", SequenceFormat::Lines,
     {{"1", "ACGT"}, {"2", "GG"}, {"3", ""}, {"4", "TTA"}}},
    {"lines: the last line end makes no record", "\nAC\n\n", SequenceFormat::Lines, {{"1", ""}, {"2", "AC"}, {"3", ""}}},
    {"raw keeps every byte", ">x\r\nAC\n", SequenceFormat::Raw, {{"", ">x\r\nAC\n"}}},
    {"raw of nothing is one empty record", "", SequenceFormat::Raw, {{"", ""}}},
    {"fasta of nothing has no record", "", SequenceFormat::Fasta, {}},
    {"auto finds fasta", "\n>a\nAC\n", SequenceFormat::Auto, {{"a", "AC"}}},
    {"auto finds fastq", "@a\nAC\n+\nII\n", SequenceFormat::Auto, {{"a", "AC"}}},
    {"auto finds lines", "ACGT\nTT\n", SequenceFormat::Auto, {{"1", "ACGT"}, {"2", "TT"}}},
    {"auto takes text without line ends as raw", "ACGTGGA", SequenceFormat::Auto, {{"", "ACGTGGA"}}},
    {"auto of nothing has no record", "", SequenceFormat::Auto, {}},
};

// ScratchFolder is already a GoogleTest fixture, so the parameter comes from WithParamInterface
// and not from TestWithParam, which would bring in a second Test base.
class ReadCaseTest : public ScratchFolder, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCaseTest, PlainFileGivesTheRecords) {
    WriteFile(Path("in"), GetParam().input);
    SequenceReader reader(Path("in").string(), GetParam().format);
    EXPECT_EQ(ReadAll(reader), GetParam().expected);
}

TEST_P(ReadCaseTest, BlocksOfAnySizeGiveTheSameLetters) {
    WriteFile(Path("in"), GetParam().input);
    // A reader is used up by one pass, so each size gets a new one. Blocks of 1 stop after every
    // letter, while 4096 is larger than any input in the table.
    for (const std::size_t block : {1, 2, 3, 7, 4096}) {
        SequenceReader reader(Path("in").string(), GetParam().format);
        EXPECT_EQ(ReadInBlocks(reader, block), GetParam().expected) << "blocks of " << block;
    }
}

// Raw hands back the packed bytes untouched, as one record without a name. RecordsOrRaw is a
// format of its own here and takes the other branch, so it must unpack even when it ends up
// treating the text as raw.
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

// The inputs are packed, so the choice has to rest on the unpacked text. A single CR is enough to
// make lines, and empty input is reported as Raw, although the table above expects no record from
// it.
TEST_F(SequenceReaderTest, AutoReportsTheFormatItChose) {
    const std::vector<std::pair<std::string, SequenceFormat>> cases = {
        {">a\nA\n", SequenceFormat::Fasta}, {"@a\nA\n+\nI\n", SequenceFormat::Fastq},
        {"AC\nGT\n", SequenceFormat::Lines}, {"AC\rGT", SequenceFormat::Lines}, {"", SequenceFormat::Raw}};
    for (const auto& [input, format] : cases) {
        WriteFile(Path("in.gz"), Gzip(input));
        SequenceReader reader(Path("in.gz").string(), SequenceFormat::Auto);
        EXPECT_EQ(reader.Format(), format) << input;
    }
}

// Whether the input is one sequence a line or raw depends on whether a line
// ever ends, not on how long the first line is: a first line far beyond
// the buffer still makes lines, and text without a line end stays raw.
TEST_F(SequenceReaderTest, AutoDecidesLinesOrRawWhateverTheLineLengths) {
    // 3 << 20 is 3145728 bytes. The loop below turns each into one of four letters by its low two
    // bits, so 0x07 gives index 3, a T, and no line end is left in the text.
    std::string letters = RandomBytes(3 << 20, 21);
    for (char& c : letters) {
        c = "ACGT"[static_cast<unsigned char>(c) & 3];
    }
    const std::string second = letters.substr(0, 1000);
    const struct {
        const char* what;
        std::string text;
        Records expected;
        SequenceFormat format;
    } cases[] = {
        {"a long first line", letters + "\n" + second + "\n", {{"1", letters}, {"2", second}}, SequenceFormat::Lines},
        {"a long first line ended by CR", letters + "\r" + second, {{"1", letters}, {"2", second}},
         SequenceFormat::Lines},
        {"a long text without line end", letters, {{"", letters}}, SequenceFormat::Raw},
    };
    for (const auto& c : cases) {
        WriteFile(Path("in"), c.text);
        WriteFile(Path("in.gz"), Gzip(c.text, 1));
        for (const char* name : {"in", "in.gz"}) {
            // The first reader takes the text in blocks of 70000 letters and a second one takes it
            // whole. The format is asked for after reading, so it must still hold once the input
            // is used up.
            SequenceReader reader(Path(name).string(), SequenceFormat::Auto);
            EXPECT_EQ(ReadInBlocks(reader, 70000), c.expected) << c.what << " " << name;
            EXPECT_EQ(reader.Format(), c.format) << c.what << " " << name;
            SequenceReader whole(Path(name).string(), SequenceFormat::Auto);
            EXPECT_EQ(ReadAll(whole), c.expected) << c.what << " " << name;
        }
    }
}

// A header line beyond the limit is refused before it takes the memory, and
// so is a record read whole beyond the limit its caller gives.
TEST_F(SequenceReaderTest, HeadersAndWholeRecordsHaveAMemoryLimit) {
    // One byte more than the limit. The message checked below spells out 1048576, so a change of
    // kLongestName needs a change there too.
    const std::string name(tools::kLongestName + 1, 'n');
    for (const std::string& text : {">" + name + "\nACGT\n", "@" + name + "\nA\n+\nI\n"}) {
        WriteFile(Path("in.gz"), Gzip(text, 1));
        try {
            SequenceReader reader(Path("in.gz").string(), SequenceFormat::Auto);
            ReadAll(reader);
            // Reached when nothing was thrown. The constructor is inside the try as well, because
            // Auto has to look at the input to choose a format and may already meet the long
            // header there.
            ADD_FAILURE() << "a header of " << name.size() << " bytes was read";
        } catch (const tools::SequenceReadError& error) {
            EXPECT_EQ(error.Source(), Path("in.gz").string());
            EXPECT_NE(error.Reason().find("line 1: a header line longer than 1048576 bytes"), std::string::npos)
                << error.Reason();
        }
    }
    // Both limits are inclusive: a name of exactly kLongestName bytes and a record of exactly 100
    // letters pass. The limit given to Next counts the letters and not the name, or the first
    // record would fail.
    WriteFile(Path("in"), ">" + std::string(tools::kLongestName, 'n') + "\nAC\n>b\n" + std::string(100, 'A') + "\n");
    SequenceReader reader(Path("in").string(), SequenceFormat::Fasta);
    SequenceRecord record;
    ASSERT_TRUE(reader.Next(record, 100)) << "a header of exactly the limit, a record of exactly the limit";
    EXPECT_EQ(record.name.size(), tools::kLongestName);
    ASSERT_TRUE(reader.Next(record, 100));
    // Two lines of 60 letters are each below the limit of 100 and come to 120 together, so the
    // limit must be counted over the record and not over a line.
    WriteFile(Path("in"), ">a\n" + std::string(60, 'A') + "\n" + std::string(60, 'C') + "\n");
    SequenceReader longer(Path("in").string(), SequenceFormat::Fasta);
    try {
        longer.Next(record, 100);
        ADD_FAILURE() << "a record of 120 letters was read whole under a limit of 100";
    } catch (const tools::SequenceReadError& error) {
        EXPECT_NE(error.Reason().find("record 'a' is longer than 100 letters"), std::string::npos) << error.Reason();
    }
}

TEST_F(SequenceReaderTest, ConcatenatedGzipMembersReadAsOneText) {
    // The cuts fall in awkward places: inside the letters of a record, around a member that holds
    // nothing, and between the CR and the LF of one line end.
    WriteFile(Path("in.gz"), Gzip(">a\nAC") + Gzip("") + Gzip("GT\r") + Gzip("\n>b\nT\n"));
    SequenceReader reader(Path("in.gz").string(), SequenceFormat::Fasta);
    EXPECT_EQ(ReadAll(reader), (Records{{"a", "ACGT"}, {"b", "T"}}));
}

// The reader inflates with ISA-L; what it gives must be, byte for byte,
// what zlib made the members of: stored, fast and default levels, many
// members, lines that cross every buffer's edge, in blocks of odd sizes.
TEST_F(SequenceReaderTest, GzipGivesTheBytesZlibCompressed) {
    // Lines of random lengths: runs of letters, runs with N and blank lines.
    std::string text = RandomBytes(5u << 19, 30);
    // Stretches of 4096 bytes take turns: even ones hold ACGT, odd ones also N and line ends. At i
    // = 5000 the stretch is 1, so a value of 11 gives index 5, a line end.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto value = static_cast<unsigned char>(text[i]);
        text[i] = (i / 4096) % 2 == 0 ? "ACGT"[value & 3] : "ACGTN\n"[value % 6];
        // About one byte in 256 is 0, which puts line ends into the even stretches too and so
        // makes their lines long but not endless.
        if (value == 0) {
            text[i] = '\n';
        }
    }
    // The comparison text gets a line end after each record, so the original must end with one as
    // well.
    text += '\n';
    for (const int level : {0, 1, 6}) {
        std::string packed;
        // The text is 2621441 bytes long and is cut every 786432, which makes three full members
        // and a last one of 262145 bytes. The cuts take no notice of where lines end.
        for (std::size_t at = 0; at < text.size(); at += 3 << 18) {
            packed += Gzip(text.substr(at, 3 << 18), level);  // several members, as block-gzip tools cut them
        }
        WriteFile(Path("in.gz"), packed);
        SequenceReader reader(Path("in.gz").string(), SequenceFormat::Lines);
        EXPECT_TRUE(reader.Compressed());
        std::string joined;
        for (const auto& [name, letters] : ReadInBlocks(reader, 65521)) {
            joined += letters + "\n";
        }
        // Compares with == inside EXPECT_TRUE so that a mismatch prints two sizes and not
        // megabytes of text.
        EXPECT_TRUE(joined == text) << "level " << level << ": " << joined.size() << " bytes of " << text.size();
    }
}

// A damaged, cut or padded gzip is refused with a message that names the
// file and says what is wrong and where: bytes after the last member are
// refused too, whether zeros, text or a lone byte.
TEST_F(SequenceReaderTest, DamagedGzipIsRefusedNamingTheFile) {
    // The member is sound, and the cases below are made from it by changing a byte, cutting it or
    // adding to it.
    const std::string member = Gzip(">a\n" + RandomBytes(20000, 5) + "\n", 1);
    std::string badCrc = member;
    // A gzip member ends with four bytes of CRC-32 and four of length. The sixth byte from the end
    // is therefore in the CRC.
    badCrc[badCrc.size() - 6] ^= 0x40;  // the CRC-32 in the trailer
    std::string badLength = member;
    // The second byte from the end is the third of the length, which is stored lowest byte first.
    // Flipping its lowest bit turns 20004 into 85540.
    badLength[badLength.size() - 2] ^= 0x01;  // ISIZE
    std::string badBlock = member;
    // The header made here has no file name and takes 10 bytes, so index 10 is the first byte of
    // deflate data. Its low three bits hold the last-block flag and the type, and 0xFF sets all of
    // them.
    badBlock[10] = static_cast<char>(0xFF);  // the first deflate block: type 3 does not exist
    // Each reason is a part of the message, not the whole of it. Two bytes are just enough to
    // recognise gzip by its magic number, and 15 bytes are a full header with five bytes of data.
    // Members count from 1, so damage in the appended one is reported for member 2.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {member.substr(0, member.size() / 2), "the gzip data is cut short: the file ends inside gzip member 1"},
        {member.substr(0, 2), "cut short"},
        {member + Gzip(">b\nA\n").substr(0, 15), "the file ends inside gzip member 2"},
        {badCrc, "the gzip data is damaged: a CRC-32 or length that does not match"},
        {badLength, "does not match"},
        {badBlock, "the gzip data is damaged"},
        {member + "trailing text\n", "bytes that are no gzip data follow the end of gzip member 1 (at byte " +
                                         std::to_string(member.size()) + " of the file)"},
        {member + std::string(512, '\0'), "follow the end of gzip member 1"},
        {member + Gzip(">b\nA\n") + "x", "follow the end of gzip member 2"},
    };
    for (const auto& [bytes, reason] : cases) {
        WriteFile(Path("reads.fa.gz"), bytes);
        // Auto has to read some of the text before the caller asks for a record, so its error may
        // come from the constructor, while a named format may fail later. Both must give the same
        // reason.
        for (const SequenceFormat format : {SequenceFormat::Fasta, SequenceFormat::Auto}) {
            try {
                SequenceReader reader(Path("reads.fa.gz").string(), format);
                ReadAll(reader);
                ADD_FAILURE() << reason << ": no error";
            } catch (const tools::SequenceReadError& error) {
                EXPECT_EQ(error.Source(), Path("reads.fa.gz").string());
                EXPECT_NE(error.Reason().find(reason), std::string::npos) << error.Reason();
                // The file is named by Source, and the reason must not bring in a descriptor's
                // label beside it.
                EXPECT_EQ(error.Reason().find("<fd:"), std::string::npos) << error.Reason();
            }
        }
    }
}

// A regular gzip file is inflated ahead of the parsing, on a thread of its
// own, a pipe as it comes: both must give the same records, and a damaged
// file the same records up to the same failure, over many blocks of the
// read-ahead; a reader dropped after its first record ends at once.
TEST_F(SequenceReaderTest, GzipInflatedAheadGivesWhatAPipeGivesUpToItsFailure) {
    std::string text;
    // Nine million random bytes, 150 for each of 60000 records: record r takes its letters from
    // 150 * r up to 150 * r + 149.
    const std::string letters = RandomBytes(150 * 60000, 11);
    for (std::size_t r = 0; r < 60000; ++r) {
        text += ">r" + std::to_string(r) + "\n";
        for (std::size_t i = 0; i < 150; ++i) text += "ACGT"[static_cast<unsigned char>(letters[150 * r + i]) & 3];
        text += '\n';
    }
    const std::string whole = Gzip(text, 1);
    const std::string damaged = whole.substr(0, whole.size() * 3 / 4);  // cut short: the failure comes mid-stream
    // The records up to the end or the failure, and the failure's words.
    auto readUntilFailure = [](const std::string& path) {
        // Records read before a failure are kept, since they are gathered outside the try. An
        // empty second part means that the input was read to its end without an error.
        std::pair<Records, std::string> got;
        try {
            SequenceReader reader(path, SequenceFormat::Fasta);
            SequenceRecord record;
            while (reader.Next(record)) got.first.emplace_back(record.name, record.sequence);
        } catch (const tools::SequenceReadError& error) {
            got.second = error.Reason();
        }
        return got;
    };
    for (const std::string* bytes : {&whole, &damaged}) {
        WriteFile(Path("reads.fa.gz"), *bytes);
        const auto fromFile = readUntilFailure(Path("reads.fa.gz").string());
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The writer needs its own thread: a pipe holds far less than this file, so writing it all
        // before reading would block for good. Closing the writing end is what tells the reader
        // that the input is over.
        std::thread writer([&] {
            for (std::size_t at = 0; at < bytes->size();) {
                const ssize_t put = ::write(ends[1], bytes->data() + at, std::min<std::size_t>(bytes->size() - at, 1 << 16));
                if (put <= 0) break;
                at += static_cast<std::size_t>(put);
            }
            ::close(ends[1]);
        });
        const auto fromPipe = readUntilFailure("/dev/fd/" + std::to_string(ends[0]));
        // The reading end is closed after the writer has finished. Closed sooner, it could leave
        // the writer with a pipe nobody reads, and SIGPIPE would end the test program.
        writer.join();
        ::close(ends[0]);
        // The reasons must agree word for word, so they cannot depend on whether the bytes came
        // from a file or a pipe.
        EXPECT_EQ(fromFile.second, fromPipe.second);
        EXPECT_TRUE(fromFile.first == fromPipe.first) << fromFile.first.size() << " records, " << fromPipe.first.size() << " through the pipe";
        if (bytes == &whole) {
            EXPECT_EQ(fromFile.first.size(), 60000u);
            EXPECT_EQ(fromFile.second, "");
        } else {
            // Agreement alone would also hold if both readers failed at once, so the kind of
            // failure and a least number of records are checked too.
            EXPECT_NE(fromFile.second.find("the gzip data is cut short"), std::string::npos) << fromFile.second;
            EXPECT_GT(fromFile.first.size(), 1000u);  // the blocks before the damage all read
        }
    }
    WriteFile(Path("reads.fa.gz"), whole);
    // Takes one record of the 60000 and then leaves the scope, so the reader is destroyed with
    // most of the file unread. The test can finish only if the destructor does not hang on the
    // read-ahead.
    SequenceReader reader(Path("reads.fa.gz").string(), SequenceFormat::Fasta);
    SequenceRecord record;
    ASSERT_TRUE(reader.Next(record));
    EXPECT_EQ(record.name, "r0");
}

TEST_F(SequenceReaderTest, LinesLongerThanTheBufferStreamWhole) {
    // A record of three megabytes in lines of a megabyte and a half, with
    // CR LF line ends that fall across the buffer's edges.
    std::string letters = RandomBytes(3 << 20, 3);
    for (char& c : letters) {
        c = "ACGT"[static_cast<unsigned char>(c) & 3];
    }
    // Each of the two lines holds 1572864 letters.
    const std::size_t half = letters.size() / 2;
    // The short record at the end shows that the reader finds the next header after the long
    // lines, and the letters must come back joined, without the CR LF between them.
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
    // Leaves GT unread, along with the '+' line and the quality. The next NextRecord has to pass
    // over all of that to reach b.
    EXPECT_EQ(reader.ReadLetters(two, 2), 2u);
    ASSERT_TRUE(reader.NextRecord());
    EXPECT_EQ(reader.Name(), "b");
    EXPECT_FALSE(reader.NextRecord() && reader.NextRecord());
}

TEST_F(SequenceReaderTest, FastqQualityReadsAfterTheLettersOrIsSkipped) {
    // Letters and quality of a are wrapped at different places, 3 + 1 and 2 + 2, so quality has to
    // be matched by its length and not line by line. Record e has neither letters nor quality, yet
    // its two blank lines belong to it.
    WriteFile(Path("in"), "@a\nACG\nT\n+\nII\n#@\n@b\nGG\n+\n!$\n@e\n\n+\n\n@c\nT\n+\nZ\n");
    for (const std::size_t block : {1, 3, 100}) {
        SequenceReader reader(Path("in").string(), SequenceFormat::Fastq);
        // Asked for before the first record, so that quality is kept from the start.
        reader.KeepQuality(true);
        std::vector<std::string> seen;
        std::vector<char> buffer(block);
        while (reader.NextRecord()) {
            std::string letters, quality;
            // The letters are read to their end first, as the quality comes after them in the
            // file.
            for (std::size_t got; (got = reader.ReadLetters(buffer.data(), block)) > 0;) {
                letters.append(buffer.data(), got);
            }
            if (reader.Name() == "b") {
                seen.push_back(reader.Name() + ":" + letters + ":(not read)");
                continue;  // the next record must still be found
            }
            // Quality works like the letters: pieces of at most `block` bytes, and 0 at the end of
            // the record.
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
    // Packed, so the short reads reach the gzip header, the deflate data and the trailer as well
    // as the text.
    const std::string text = Gzip(">a\nACGT\nTT\n>b\nGG\n");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Runs beside the reader, and bytes written before standard input is replaced simply wait in
    // the pipe. Yielding after each byte gives the reader a chance to take them in small pieces.
    std::thread writer([&] {
        for (const char c : text) {
            ASSERT_EQ(::write(ends[1], &c, 1), 1);
            std::this_thread::yield();
        }
        ::close(ends[1]);
    });
    // The name "-" makes the reader use standard input, so the pipe is put in its place for a
    // while. The old one is kept and put back at the end, because later tests share this process.
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    Records records;
    {
        // The inner scope destroys the reader before standard input is put back, so it cannot
        // touch the restored one.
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
    // Cutting 9 bytes takes the 8-byte trailer and the last byte of the deflate data.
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
        // The gzip case goes under this plain name too, so gzip must be recognised by its bytes
        // and not by an ending.
        WriteFile(Path("in"), c.input);
        try {
            SequenceReader reader(Path("in").string(), c.format);
            // Reading to the end is needed, since a bad record may follow good ones, as in the
            // second case.
            ReadAll(reader);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const tools::SequenceReadError& error) {
            EXPECT_EQ(error.Source(), Path("in").string()) << c.what;
            EXPECT_NE(error.Reason().find(c.reason), std::string::npos) << c.what << ": " << error.Reason();
        }
    }
}

// Nothing is read here, so the constructor itself must throw, for a path that does not exist and
// for one that is a folder.
TEST_F(SequenceReaderTest, MissingFileAndFolderAreErrors) {
    EXPECT_THROW(SequenceReader(Path("none").string(), SequenceFormat::Fasta), tools::SequenceReadError);
    EXPECT_THROW(SequenceReader(dir_.string(), SequenceFormat::Raw), tools::SequenceReadError);
}

// Each name is parsed and named again and must come back unchanged. Parsing is exact: capitals and
// the empty text give no format rather than a default.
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
