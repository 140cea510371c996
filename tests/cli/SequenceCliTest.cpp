// quenlix-cli's sequence options and revcomp, run as a user runs them: the
// default outputs stay the window's, records come out per record, --strict
// stops where the input stops being DNA, and a single record larger than the
// memory the program may take is still handled.

#include <zlib.h>

#include <fstream>

#include "support/CliRunner.h"
#include "support/TestSupport.h"
#include "support/Gzip.h"

namespace quenlix::testing {
namespace {

using clitest::CliOptions;
using clitest::RunCli;
using clitest::WithInput;

using quenlix::testing::Gzip;

class SequenceCli : public ScratchFolder {};

// --format raw names the window's behaviour: without it, every input that
// is no FASTA or FASTQ (a text with line breaks and lower case, random bytes
// that start with neither '>' nor '@') gives the same bytes, from a file, a
// file as standard input and a pipe.
TEST_F(SequenceCli, FormatRawKeepsTheDefaultOutputs) {
    std::string bytes = RandomBytes(5000, 4);
    bytes[0] = 'x';
    const std::string inputs[] = {"ATG\r\nATGCatgNNN\nGATTACA", bytes, "\n\nACGT", ""};
    for (const std::string& input : inputs) {
        WriteFile(Path("in"), input);
        for (const char* command : {"transcribe", "translate"}) {
            const auto raw = RunCli({command, "--format", "raw", "-"}, WithInput(input));
            EXPECT_EQ(raw.status, 0);
            CliOptions fromFile;
            fromFile.inputFile = Path("in").string();
            for (const auto& plain : {RunCli({command, "-"}, WithInput(input)), RunCli({command, "in"}),
                                      RunCli({command, "-"}, fromFile), RunCli({command}, WithInput(input))}) {
                EXPECT_EQ(plain.status, 0);
                EXPECT_EQ(raw.out, plain.out) << command;
            }
        }
        const auto plain = RunCli({"decode", "-o", "-", "-"}, WithInput(input));
        const auto raw = RunCli({"decode", "--format", "raw", "-o", "-", "-"}, WithInput(input));
        EXPECT_EQ(raw.out, plain.out);
    }
    // The window's chain of a FASTA text, asked for by name.
    EXPECT_EQ(RunCli({"translate", "--format", "raw", "-"}, WithInput(">seq1 test\nATGGCCTAA")).out,
              "############ТРИ-ПРО-###\n");
}

// A DNA text made by encode never starts with '>' or '@': without --format
// it still gives exactly the window's bytes, whatever the file held, from a
// file and through a pipe, with --strict too.
TEST_F(SequenceCli, WithoutFormatEveryDnaTextGivesTheWindowsBytes) {
    for (const std::size_t size : {1, 2, 3, 1000, 100001}) {
        std::string original = RandomBytes(size, static_cast<unsigned>(size));
        original[0] = static_cast<char>(size % 2 == 0 ? '>' : '@');  // a file that itself looks like records
        WriteFile(Path("f"), original);
        ASSERT_EQ(RunCli({"encode", "-f", "f"}).status, 0);
        const std::string dna = ReadFile(Path("f.dna"));
        ASSERT_TRUE(dna[0] != '>' && dna[0] != '@');
        for (const char* command : {"transcribe", "translate"}) {
            const auto window = RunCli({command, "--format", "raw", "f.dna"});
            ASSERT_EQ(window.status, 0);
            for (const auto& run : {RunCli({command, "f.dna"}), RunCli({command, "-"}, WithInput(dna)),
                                    RunCli({command, "--strict", "-"}, WithInput(dna))}) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_TRUE(run.out == window.out) << command << " of " << size << " bytes";
            }
        }
    }
    EXPECT_EQ(RunCli({"translate", "-"}, WithInput("ATGGCCTAA")).out, "МЕТ(!)-АЛА-NO(1)-\n");
    EXPECT_EQ(RunCli({"transcribe", "-"}, WithInput("GATTACA")).out, "CUAAUGU");
}

// Without --format a FASTA or FASTQ file is read as records, whatever its
// line ends, a byte-order mark before it or gzip around it: never its header
// bytes and line breaks as codons.
TEST_F(SequenceCli, WithoutFormatFastaAndFastqAreReadAsRecords) {
    const struct {
        const char* what;
        std::string input;
        std::string translated;   // translate, no option
        std::string transcribed;  // transcribe, no option
    } cases[] = {
        {"fasta", ">g1 gene\nATGGCC\nTAA\n", ">g1 gene\nMA*\n", ">g1 gene\nUACCGGAUU\n"},
        {"fasta after blank lines, CR only", "\r\r>g1\rATGGCCTAA\r", ">g1\nMA*\n", ">g1\nUACCGGAUU\n"},
        {"fasta after a byte-order mark", "\xEF\xBB\xBF>g1\r\nATG\r\n", ">g1\nM\n", ">g1\nUAC\n"},
        {"fastq", "@r1\nATGTTT\n+\nIIIIII\n", ">r1\nMF\n", "@r1\nUACAAA\n+\nIIIIII\n"},
        {"gzip of fasta", Gzip(">g\nATG\n"), ">g\nM\n", ">g\nUAC\n"},
        {"fasta after 5000 blank lines", std::string(5000, '\n') + ">g\nATG\n", ">g\nM\n", ">g\nUAC\n"},
    };
    for (const auto& c : cases) {
        WriteFile(Path("genes"), c.input);
        for (const auto& translated : {RunCli({"translate", "genes"}), RunCli({"translate", "-"}, WithInput(c.input))}) {
            EXPECT_EQ(translated.status, 0) << c.what << ": " << translated.err;
            EXPECT_EQ(translated.out, c.translated) << c.what;
        }
        const auto transcribed = RunCli({"transcribe", "genes"});
        EXPECT_EQ(transcribed.status, 0) << c.what << ": " << transcribed.err;
        EXPECT_EQ(transcribed.out, c.transcribed) << c.what;
    }
    WriteFile(Path("genes.fa"), ">g1 x\nATGTTGAAATAA\n");
    EXPECT_EQ(RunCli({"translate", "--table", "11", "genes.fa"}).out, ">g1 x\nMLK*\n");
    EXPECT_EQ(RunCli({"translate", "--table", "11", "-M", "--frame", "1,-1", "genes.fa"}).out,
              ">g1_frame=1 x\nMLK*\n>g1_frame=-1 x\nLFQH\n");
}

// Record commands take several FILEs, one after the other into one output,
// and read standard input when none is given. A FILE that cannot be read
// stops the run with its message, and leaves no output file.
TEST_F(SequenceCli, RecordCommandsTakeSeveralFilesOrStandardInput) {
    WriteFile(Path("a.fa"), ">a\nATGAAA\n");
    WriteFile(Path("b.fq.gz"), Gzip("@b\nTTTGGG\n+\nIIIIII\n"));
    WriteFile(Path("c.dna"), "ATGGCC");
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string expected;
    } cases[] = {
        {{"translate", "a.fa", "b.fq.gz"}, "", ">a\nMK\n>b\nFG\n"},
        {{"translate", "--frame", "-1", "a.fa", "-", "a.fa"}, ">s\nCAT\n", ">a\nFH\n>s\nM\n>a\nFH\n"},
        {{"translate"}, ">s\nCATTAA\n", ">s\nH*\n"},
        {{"translate", "c.dna", "c.dna"}, "", "МЕТ(!)-АЛА-\nМЕТ(!)-АЛА-\n"},
        {{"transcribe", "a.fa", "b.fq.gz"}, "", ">a\nUACUUU\n@b\nAAACCC\n+\nIIIIII\n"},
        {{"transcribe", "c.dna", "-"}, "GAT", "UACCGGCUA"},
        {{"transcribe", "--coding"}, ">s\nATT\n", ">s\nAUU\n"},
        {{"revcomp", "a.fa", "b.fq.gz"}, "", ">a\nTTTCAT\n@b\nCCCAAA\n+\nIIIIII\n"},
        {{"revcomp"}, "AAC\nGT\n", "GTT\nAC\n"},
    };
    for (const auto& c : cases) {
        const auto run = RunCli(c.arguments, WithInput(c.input));
        EXPECT_EQ(run.status, 0) << c.arguments[0] << ": " << run.err;
        EXPECT_EQ(run.out, c.expected) << c.arguments[0] << " " << c.arguments.size();
    }
    for (const char* command : {"translate", "transcribe", "revcomp"}) {
        const auto run = RunCli({command, "-o", "out", "a.fa", "missing.fa", "b.fq.gz"});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.err.find("missing.fa"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out"))) << command;
    }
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

// check reads standard input when no FILE is given, and gives a report for
// each of several FILEs: after a "file" line in text, as an array in JSON;
// its exit status is 3 when any of them falls short.
TEST_F(SequenceCli, CheckTakesSeveralFilesOrStandardInput) {
    const std::string good = ">a\nACGTACGTGGCCAATT\n";
    WriteFile(Path("good.fa"), good);
    WriteFile(Path("poor.fa"), ">b\n" + std::string(40, 'A') + "\n");
    const auto one = RunCli({"check", "good.fa"});
    ASSERT_EQ(one.status, 0) << one.err;
    const auto piped = RunCli({"check"}, WithInput(good));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, one.out);
    const auto both = RunCli({"check", "good.fa", "poor.fa"});
    EXPECT_EQ(both.status, 3);
    EXPECT_EQ(both.out.substr(0, 14 + one.out.size()), "file\tgood.fa\n" + one.out + "f");
    EXPECT_NE(both.out.find("file\tpoor.fa\n"), std::string::npos);
    const auto json = RunCli({"check", "--json", "good.fa", "poor.fa", "good.fa"});
    EXPECT_EQ(json.status, 3);
    const auto single = RunCli({"check", "--json", "good.fa"});
    ASSERT_FALSE(single.out.empty());
    const std::string object = single.out.substr(0, single.out.size() - 1);
    EXPECT_EQ(json.out.substr(0, 2 + object.size() + 2), "[\n" + object + ",\n");
    EXPECT_EQ(json.out.substr(json.out.size() - object.size() - 3), object + "\n]\n");
    const auto page = RunCli({"check", "--report", "page.html", "good.fa", "poor.fa"});
    EXPECT_EQ(page.status, 2);
    EXPECT_NE(page.err.find("--report goes with one FILE only"), std::string::npos) << page.err;
    EXPECT_FALSE(std::filesystem::exists(Path("page.html")));
}

// What translate gives for what users bring: aligned records, start codons
// asked as M, comma lists of frames, three-letter codes wrapped at whole
// codes, lines kept line for line, ids cut at the first space or tab.
TEST_F(SequenceCli, TranslateAsUsersReachForIt) {
    const RecordCase cases[] = {
        {"a codon of three gaps is a gap", {"translate", "--format", "fasta"}, ">al\nATG---AAA\n>b\n---\n",
         ">al\nM-K\n>b\n-\n"},
        {"gaps on the reverse strand", {"translate", "--frame", "-1"}, ">al\nATGGCC---AAA\n", ">al\nF-GH\n"},
        {"a gap among letters is X", {"translate"}, ">g\nATGA--AAA\n", ">g\nMXK\n"},
        {"-M: a start codon of the table as M in every frame",
         {"translate", "--table", "11", "-M", "--frame", "1,-1"}, ">s\nTTGCTGATTGTGCAC\n",
         ">s_frame=1 \nMLIVH\n>s_frame=-1 \nMHNQQ\n"},
        {"-M: lower case and U too", {"translate", "--init-codon-as-M", "--table", "11", "--format", "lines"},
         "ttgaaa\nUUGAAA\nNTGAAA\nCTG\n", "MK\nMK\nXK\nM\n"},
        {"-M in the standard code", {"translate", "-M"}, ">s\nTTGCTG\n>t\nGTG\n", ">s\nML\n>t\nV\n"},
        {"frames as a comma list and more options", {"translate", "--frame", "1,2", "--frame", "-1,1"},
         ">a\nATGGCC\n", ">a_frame=1 \nMA\n>a_frame=2 \nW\n>a_frame=-1 \nGH\n"},
        {"three-letter codes wrapped at whole codes", {"translate", "--letters", "3", "--width", "10"},
         ">a\nATGGCCTAAGGG\n", ">a\nMetAlaTer\nGly\n"},
        {"three-letter codes under a width of 2", {"translate", "--letters", "3", "--width", "2"}, ">a\nATGGCC\n",
         ">a\nMet\nAla\n"},
        {"lines keep their blank lines", {"translate", "--format", "lines"}, "ATG\n\nTTT\n\n", "M\n\nF\n\n"},
        {"an empty file under auto prints nothing", {"translate", "--format", "auto"}, "", ""},
        {"revcomp of an empty file", {"revcomp"}, "", ""},
        {"a header with tabs: the id ends at the first tab", {"translate", "--frame", "1,2"},
         ">id1\tdesc\twith tabs\nATGG\n", ">id1_frame=1 desc\twith tabs\nM\n>id1_frame=2 desc\twith tabs\nW\n"},
        {"--to-stop with a code whose stops are all stops", {"translate", "--table", "6", "--to-stop"},
         ">s\nATGTAAATGTGA\n", ">s\nMQM\n"},
        {"--any-letters translates a protein's codons as X", {"translate", "--any-letters"}, ">p\nMKLVEE\n",
         ">p\nXX\n"},
    };
    for (const RecordCase& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("-");
        const auto run = RunCli(arguments, WithInput(c.input));
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, c.expected) << c.what;
    }
}

// --to-stop has no meaning where a stop codon also codes for an amino acid
// (tables 27, 28 and 31): a usage error, as Biopython refuses it.
TEST_F(SequenceCli, ToStopIsRefusedWhereStopsAlsoCode) {
    for (int table = 1; table <= 33; ++table) {
        const auto run = RunCli({"translate", "--to-stop", "--table", std::to_string(table), "-"},
                                WithInput(">s\nATGTGA\n"));
        if (table == 7 || table == 8 || (table >= 17 && table <= 20)) {
            EXPECT_EQ(run.status, 2) << "table " << table;
            continue;
        }
        const bool refused = table == 27 || table == 28 || table == 31;
        EXPECT_EQ(run.status, refused ? 2 : 0) << "table " << table << ": " << run.err;
        if (refused) {
            EXPECT_NE(run.err.find("--to-stop cannot be used with table " + std::to_string(table)), std::string::npos)
                << run.err;
            EXPECT_TRUE(run.out.empty());
        }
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

// A protein, digits or stop marks given to translate are refused, naming
// the record and the letters, unless --any-letters is given.
TEST_F(SequenceCli, TranslateRefusesWhatIsNoNucleicAcid) {
    const StrictCase cases[] = {
        // M and K are IUPAC codes: the first letter that is none is the L.
        {"a protein", {"translate"}, ">n\nATG\n>sp|P1 kinase\nMKLVEEPRQ\n",
         "record 'sp|P1 kinase', letter 3: 'L', 'E', 'P', 'Q' are no nucleotide codes"},
        {"digits in a sequence", {"translate", "--frame", "6"}, ">d\nATG1GCC\n", "record 'd', letter 4: '1' is no"},
        {"a stop mark", {"translate", "--format", "fastq"}, "@q\nATG*\n+\nIIII\n", "record 'q', letter 4: '*'"},
        {"dots are no gaps", {"translate"}, ">a\nATG...\n", "letter 4: '.' is no nucleotide code"},
        {"raw input names the byte", {"translate", "--format", "raw", "--table", "2"}, "ATGZ", "byte 4: 'Z'"},
    };
    for (const StrictCase& c : cases) {
        ExpectFileError(c);
    }
}

TEST_F(SequenceCli, BadValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> lines = {
        {"translate", "--table", "7", "-"},   {"translate", "--table", "34", "-"},
        {"translate", "--frame", "4", "-"},   {"translate", "--letters", "2", "-"},
        {"translate", "--width", "-1", "-"},  {"decode", "--format", "embl", "-o", "x", "-"},
        {"translate", "--frame", "1,4", "-"}, {"translate", "--frame", "1,", "-"},
        {"translate", "--frame", ",", "-"},   {"translate", "-M", "--frame", "", "-"},
        {"revcomp", "--coding", "-"},         {"transcribe", "--rna", "-"},
    };
    for (const auto& line : lines) {
        const auto run = RunCli(line, WithInput(">a\nATG\n"));
        EXPECT_EQ(run.status, 2) << line[1] << " " << line[2] << " " << line[3];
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

// Every command that reads records says which file holds damaged, cut or
// padded gzip data, and what is wrong: one rule for every reader.
TEST_F(SequenceCli, DamagedGzipIsNamedByEveryReader) {
    const std::string packed = Gzip(">a\n" + std::string(5000, 'A') + "\n");
    const std::pair<std::string, std::string> inputs[] = {
        {packed.substr(0, packed.size() - 5), "the gzip data is cut short"},
        {packed + "\n", "bytes that are no gzip data follow the end of gzip member 1"},
        {packed + std::string(64, '\0'), "bytes that are no gzip data follow the end of gzip member 1"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"translate"}, {"transcribe"}, {"revcomp"}, {"spectrum", "--format", "auto"},
        {"decode", "--format", "auto", "-o", "out"}, {"check"}, {"recover"},
    };
    for (const auto& [bytes, reason] : inputs) {
        WriteFile(Path("reads.fa.gz"), bytes);
        for (std::vector<std::string> command : commands) {
            command.push_back("reads.fa.gz");
            const auto run = RunCli(command);
            EXPECT_NE(run.status, 0) << command[0];
            EXPECT_NE(run.err.find("reads.fa.gz: " + reason), std::string::npos) << command[0] << ": " << run.err;
            EXPECT_EQ(run.err.find("<fd:"), std::string::npos) << run.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

// A header line of 96 MiB (a gzip of a few hundred kilobytes) under an
// address-space limit of 64 MiB: refused with the limit named, never a
// failed allocation.
TEST_F(SequenceCli, AHeaderLongerThanTheLimitIsRefusedWithinTheMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit allows";
#endif
    WriteFile(Path("long.fa.gz"), Gzip(">" + std::string(96 << 20, 'n') + "\nACGT\n"));
    CliOptions limited;
    limited.memoryLimit = 64 << 20;
    for (const char* command : {"translate", "revcomp", "transcribe", "check"}) {
        const auto run = RunCli({command, "long.fa.gz"}, limited);
        EXPECT_EQ(run.status, 1) << command << ": " << run.err;
        EXPECT_NE(run.err.find("long.fa.gz: line 1: a header line longer than 1048576 bytes"), std::string::npos)
            << command << ": " << run.err;
        EXPECT_EQ(run.err.find("alloc"), std::string::npos) << run.err;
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
