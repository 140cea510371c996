// quenlix-cli's sequence options and revcomp, run as a user runs them: the
// default outputs stay the window's, records come out per record, --strict
// stops where the input stops being DNA, and a single record larger than the
// memory the program may take is still handled.

#include <zlib.h>

#include <fstream>

#include "support/CliRunner.h"
#include "support/TestSupport.h"

namespace quenlix::testing {
namespace {

using clitest::CliOptions;
using clitest::RunCli;
using clitest::WithInput;

std::string Gzip(const std::string& bytes) {
    std::string out(compressBound(bytes.size()) + 64, '\0');
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class SequenceCli : public ScratchFolder {};

// --format raw names today's behaviour: the same bytes as no option at all,
// on a FASTA text, a text with line breaks and lower case, and random bytes.
TEST_F(SequenceCli, FormatRawKeepsTheDefaultOutputs) {
    const std::string inputs[] = {">seq1 test\nATGGCCTAA\n", "ATG\r\nATGCatgNNN\nGATTACA", RandomBytes(5000, 4)};
    for (const std::string& input : inputs) {
        for (const char* command : {"transcribe", "translate"}) {
            const auto plain = RunCli({command, "-"}, WithInput(input));
            const auto raw = RunCli({command, "--format", "raw", "-"}, WithInput(input));
            EXPECT_EQ(plain.status, 0);
            EXPECT_EQ(raw.status, 0);
            EXPECT_EQ(raw.out, plain.out) << command;
        }
        const auto plain = RunCli({"decode", "-o", "-", "-"}, WithInput(input));
        const auto raw = RunCli({"decode", "--format", "raw", "-o", "-", "-"}, WithInput(input));
        EXPECT_EQ(raw.out, plain.out);
    }
    // The window's chain of the FASTA text, as before.
    EXPECT_EQ(RunCli({"translate", "-"}, WithInput(">seq1 test\nATGGCCTAA")).out, "############ТРИ-ПРО-###\n");
}

// On a text of the four letters alone --strict changes no byte of the
// default outputs, over many blocks and with a short last codon and group.
TEST_F(SequenceCli, StrictOnDnaKeepsTheDefaultOutputs) {
    std::string dna = RandomBytes(1000001, 12);
    for (char& c : dna) {
        c = "ACGT"[static_cast<unsigned char>(c) & 3];
    }
    for (const char* command : {"transcribe", "translate"}) {
        const auto plain = RunCli({command, "-"}, WithInput(dna));
        const auto strict = RunCli({command, "--strict", "-"}, WithInput(dna));
        EXPECT_EQ(strict.status, 0) << strict.err;
        EXPECT_TRUE(strict.out == plain.out) << command;
    }
    const auto plain = RunCli({"decode", "-o", "-", "-"}, WithInput(dna));
    const auto strict = RunCli({"decode", "--strict", "-o", "-", "-"}, WithInput(dna));
    EXPECT_EQ(strict.status, 0) << strict.err;
    EXPECT_TRUE(strict.out == plain.out);
}

struct RecordCase {
    const char* what;
    std::vector<std::string> arguments;  // the input is standard input, "-"
    std::string input;
    std::string expected;
};

TEST_F(SequenceCli, RecordsComeOutPerRecord) {
    const std::string fasta = ">seq1 test\nATGG\nCCTAA\n>s2\r\nttgaaa\r\n";
    const std::string fastq = "@r1\nATGGCC\n+\nIIIIII\n@r2\nAAA\n+\n!!!\n";
    const RecordCase cases[] = {
        {"translate fasta", {"translate", "--format", "fasta"}, fasta, ">seq1 test\nMA*\n>s2\nLK\n"},
        {"translate gzip by content", {"translate", "--format", "auto"}, Gzip(fasta), ">seq1 test\nMA*\n>s2\nLK\n"},
        {"translate fastq", {"translate", "--format", "fastq"}, fastq, ">r1\nMA\n>r2\nK\n"},
        {"translate lines", {"translate", "--format", "lines"}, "ATGTAA\nTTT\n", "M*\nF\n"},
        {"translate raw in a frame", {"translate", "--frame", "2"}, "AATGGCC", "MA\n"},
        {"translate width", {"translate", "--format", "fasta", "--width", "2"}, ">a\nATGGCCTAAATG\n", ">a\nMA\n*M\n"},
        {"translate three letters", {"translate", "--format", "fasta", "--letters", "3", "--to-stop"}, fasta,
         ">seq1 test\nMetAla\n>s2\nLeuLys\n"},
        {"translate two frames in order given", {"translate", "--format", "fasta", "--frame", "-1", "--frame", "1"},
         ">a b\nATGGCC\n", ">a_frame=-1 b\nGH\n>a_frame=1 b\nMA\n"},
        {"translate mitochondrial code", {"translate", "--format", "fasta", "--table", "2"}, ">m\nATATGAAGA\n",
         ">m\nMW*\n"},
        {"transcribe fasta", {"transcribe", "--format", "fasta"}, fasta, ">seq1 test\nUACCGGAUU\n>s2\nttgaaa\n"},
        {"transcribe coding", {"transcribe", "--format", "fasta", "--coding"}, fasta,
         ">seq1 test\nAUGGCCUAA\n>s2\nuugaaa\n"},
        {"transcribe coding raw", {"transcribe", "--coding"}, "GATTACA\n", "GAUUACA\n"},
        {"revcomp fasta", {"revcomp"}, ">a x\nAACGTNRYk\n", ">a x\nmRYNACGTT\n"},
        {"revcomp rna", {"revcomp", "--rna"}, ">a\nAACGUT\n", ">a\nAACGUU\n"},
        {"revcomp fastq reverses the quality", {"revcomp"}, "@r1 x\nATGG\nCC\n+\nABCD\nEF\n@r2\nAAA\n+\n!!#\n",
         "@r1 x\nGGCCAT\n+\nFEDCBA\n@r2\nTTT\n+\n#!!\n"},
        {"transcribe fastq keeps the quality", {"transcribe", "--format", "fastq", "--coding", "--width", "2"},
         "@r1\nATGG\nCC\n+\nABCD\nEF\n", "@r1\nAUGGCC\n+\nABCDEF\n"},
        {"revcomp lines", {"revcomp"}, "AAC\nGT\n", "GTT\nAC\n"},
        {"revcomp raw", {"revcomp", "--format", "raw"}, "AACG", "CGTT"},
        {"revcomp width", {"revcomp", "--width", "3"}, ">a\nAAAACCC\n", ">a\nGGG\nTTT\nT\n"},
    };
    for (const RecordCase& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("-");
        const auto run = RunCli(arguments, WithInput(c.input));
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, c.expected) << c.what;
    }
}

TEST_F(SequenceCli, DecodeRestoresTheLettersOfAllRecords) {
    const std::string original = RandomBytes(3000, 8);
    WriteFile(Path("f"), original);
    ASSERT_EQ(RunCli({"encode", "f"}).status, 0);
    const std::string dna = ReadFile(Path("f.dna"));
    // Split over two records of lines of 70 and CR LF, then gzip.
    std::string fasta = ">part one\r\n";
    for (std::size_t i = 0; i < dna.size(); i += 70) {
        fasta += (i == 2100 ? ">part two\r\n" : "") + dna.substr(i, 70) + "\r\n";
    }
    WriteFile(Path("f.fa.gz"), Gzip(fasta));
    const auto run = RunCli({"decode", "--format", "fasta", "-o", "back", "f.fa.gz"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile(Path("back")) == original);
}

// spectrum of records counts their letters alone: the same lines and chart
// as the spectrum of the letters written out as a bare text.
TEST_F(SequenceCli, SpectrumOfRecordsCountsTheirLetters) {
    WriteFile(Path("r.fq.gz"), Gzip("@r1 one\r\nACGTN\r\n+\r\n!!!!!\r\n@r2\nacgtAAAA\n+\nIIIIIIII\n"));
    WriteFile(Path("letters"), "ACGTNacgtAAAA");
    const auto records = RunCli({"spectrum", "--format", "auto", "--png", "records.png", "r.fq.gz"});
    const auto bare = RunCli({"spectrum", "--png", "bare.png", "letters"});
    ASSERT_EQ(records.status, 0) << records.err;
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(records.out, bare.out);
    EXPECT_EQ(ReadFile(Path("records.png")), ReadFile(Path("bare.png")));
    EXPECT_NE(records.out.find("65\t5\t38\n"), std::string::npos) << records.out;
}

struct StrictCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    std::string message;  // a part of standard error
};

// The case's command on its input as standard input: exit status 1 and a
// message that names the input and holds the case's words.
void ExpectFileError(const StrictCase& c) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("-");
    const auto run = RunCli(arguments, WithInput(c.input));
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("quenlix-cli: standard input: "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
}

TEST_F(SequenceCli, StrictStopsAtTheFirstByteThatIsNotDna) {
    const StrictCase cases[] = {
        {"raw decode counts a line end", {"decode", "--strict", "-o", "out"}, "ACGT\nACGT",
         "byte 5: 0x0A is not A, C, G or T"},
        {"raw translate", {"translate", "--strict"}, "ATGNCC", "byte 4: 'N' (0x4E) is not A, C, G or T"},
        {"raw transcribe, lower case", {"transcribe", "--strict"}, "GATtACA", "byte 4: 't' (0x74)"},
        {"fasta skips line ends", {"translate", "--format", "fasta", "--strict"}, ">a\nAC\r\nGT\n>b x\nAC\nGU\n",
         "record 'b x', letter 4: 'U' (0x55)"},
        {"fastq", {"revcomp", "--strict"}, "@r\nACGR\n+\nIIII\n", "record 'r', letter 4: 'R'"},
        {"decode of records", {"decode", "--format", "auto", "--strict", "-o", "out"}, ">a\nACGT\nAC-T\n",
         "record 'a', letter 7: '-' (0x2D)"},
    };
    for (const StrictCase& c : cases) {
        ExpectFileError(c);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out"))) << "a stopped decode leaves no output";
    // Without a bad byte, --strict changes nothing.
    EXPECT_EQ(RunCli({"translate", "--strict", "-"}, WithInput("ATGGCCTAA")).out, "МЕТ(!)-АЛА-NO(1)-\n");
    EXPECT_EQ(RunCli({"transcribe", "--strict", "-"}, WithInput("GATTACA")).out, "CUAAUGU");
}

TEST_F(SequenceCli, BadValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> lines = {
        {"translate", "--table", "7", "-"},   {"translate", "--table", "34", "-"},
        {"translate", "--frame", "4", "-"},   {"translate", "--letters", "2", "-"},
        {"translate", "--width", "-1", "-"},  {"decode", "--format", "embl", "-o", "x", "-"},
        {"revcomp", "--coding", "-"},         {"transcribe", "--rna", "-"},
    };
    for (const auto& line : lines) {
        const auto run = RunCli(line, WithInput(">a\nATG\n"));
        EXPECT_EQ(run.status, 2) << line[1] << " " << line[2];
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(SequenceCli, MalformedRecordsAndDamagedGzipFailWithTheirReason) {
    const std::string packed = Gzip(">a\n" + std::string(100000, 'A') + "\n");
    const StrictCase cases[] = {
        {"not fasta", {"translate", "--format", "fasta"}, "ACGT\n", "line 1: a fasta record starts with '>'"},
        {"cut gzip", {"revcomp"}, packed.substr(0, packed.size() / 2), "gzip"},
    };
    for (const StrictCase& c : cases) {
        ExpectFileError(c);
    }
}

// One record of about 96 MiB under an address-space limit of 64 MiB: the program
// cannot hold the record, so it must stream it (translate, frame 1) or keep
// it in its temporary file (revcomp, the six frames).
TEST_F(SequenceCli, ARecordLargerThanTheMemoryAllowed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit allows";
#endif
    constexpr std::size_t kLetters = 180 * 560000;  // whole lines of 60, whole units
    const std::string unit = "ATGGCCAAATTTGGGCCC";  // 18 letters: whole codons
    {
        std::ofstream out(Path("big.fa"), std::ios::binary);
        out << ">big\n";
        // 60 is not a multiple of 18: lines start at each phase of the unit.
        std::string block;
        for (std::size_t written = 0; written < kLetters; written += 180) {
            if (block.size() > (1 << 20)) {
                out << block;
                block.clear();
            }
            for (std::size_t i = 0; i < 180; i += 60) {
                for (std::size_t j = 0; j < 60; ++j) {
                    block += unit[(written + i + j) % unit.size()];
                }
                block += '\n';
            }
        }
        out << block;
    }
    CliOptions limited;
    limited.memoryLimit = 64 << 20;
    limited.outputFile = Path("out").string();

    // Translation: MAKFGP repeated, one FASTA line of 60 letters.
    ASSERT_EQ(RunCli({"translate", "--format", "fasta", "--width", "0", "big.fa"}, limited).status, 0);
    const std::string protein = ReadFile(Path("out"));
    ASSERT_EQ(protein.size(), 5 + kLetters / 3 + 1);
    EXPECT_EQ(protein.substr(0, 17), ">big\nMAKFGPMAKFGP");
    EXPECT_EQ(protein.substr(protein.size() - 7), "MAKFGP\n");

    // Reverse complement: GGGCCCAAATTTGGCCAT repeated.
    ASSERT_EQ(RunCli({"revcomp", "--width", "0", "big.fa"}, limited).status, 0);
    const std::string reverse = ReadFile(Path("out"));
    ASSERT_EQ(reverse.size(), 5 + kLetters + 1);
    const std::string rc = "GGGCCCAAATTTGGCCAT";
    for (const std::size_t at : {std::size_t{5}, std::size_t{5} + kLetters / 2 - 6, std::size_t{5} + kLetters - 18}) {
        const std::size_t phase = (at - 5) % 18;
        EXPECT_EQ(reverse.substr(at, 18), rc.substr(phase) + rc.substr(0, phase)) << "at " << at;
    }

    // The six frames: frame -1 is the translation of the reverse complement.
    ASSERT_EQ(RunCli({"translate", "--format", "fasta", "--frame", "6", "--width", "0", "big.fa"}, limited).status, 0);
    std::ifstream six(Path("out"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(six, line);) {
        lines.push_back(line.substr(0, 24));
    }
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[6], ">big_frame=-1 ");
    EXPECT_EQ(lines[7], "GPKFGHGPKFGHGPKFGHGPKFGH");
}

}  // namespace
}  // namespace quenlix::testing
