// The command-line tool gives the very bytes of the window's commands: each
// input of the table goes through a command of the core on a Workspace, the
// way the window runs it, and through quenlix-cli, from a named file and
// from a pipe (which splits the stream at its own places), and the outputs
// must match byte for byte.

#include <QImage>

#include <algorithm>
#include <sstream>

#include "CliTestSupport.h"
#include "codec/DnaToFile.h"
#include "codec/FileToDna.h"
#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"
#include "tools/ByteSpectrum.h"
#include "tools/ProteinTranslation.h"
#include "tools/RnaTranscription.h"
#include "workspace/SlotCommands.h"

namespace quenlix::clitest {
namespace {

// One row of the table that CliSameBytes runs over. The name also becomes the end of the test's
// name, so it must be unique and made of letters, digits and underscores. The bytes are a
// std::string, which can hold zero bytes.
struct InputCase {
    const char* name;
    std::string bytes;
};

// Failures name the case, not its bytes.
void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

std::string AllByteValues() {
    std::string bytes;
    // The counter is an int because a one-byte counter could never reach 256 and the loop would
    // not end.
    for (int v = 0; v < 256; ++v) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

// A DNA text of several mebibytes with line breaks here and there, so that
// groups straddle the breaks and the tool's blocks.
std::string LongDnaTextWithBreaks() {
    // Each byte gives four letters, so the text has 5,200,000 of them before the breaks go in.
    const std::string bytes = RandomBytes(1300000, 11);
    std::string text(bytes.size() * 4, ' ');
    kernels::EncodeBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text.data());
    // Six breaks go in, at 61, 1000064 and so on up to 5000076. Between two of them lie 1000001
    // letters, one more than a multiple of four, so successive breaks fall after 1, 2, 3 and then
    // 0 letters of a group.
    for (std::size_t at = 61; at < text.size(); at += 1000003) {
        text.insert(at, "\r\n");
    }
    return text;
}

// The short lengths leave each possible remainder: encode works on groups of three bytes, decode
// on groups of four letters. The long inputs run over several blocks, so state carried from one
// block to the next is tested as well.
std::vector<InputCase> Inputs() {
    return {
        {"empty", ""},
        {"abc", "abc"},
        {"one_byte", RandomBytes(1, 1)},
        {"two_bytes", RandomBytes(2, 2)},
        {"four_bytes", RandomBytes(4, 4)},
        {"five_bytes", RandomBytes(5, 5)},
        {"seven_bytes", RandomBytes(7, 7)},
        {"every_byte_value", AllByteValues()},
        {"codons_with_line_break", "ATG\r\nATGC"},
        {"lower_case_and_mixed", "atgaAtGAgattaca"},
        {"gap_inside", "AC\r\nGT"},
        {"trailing_line_break", "ACGT\r\n"},
        {"leading_non_letters", "\n\n\nA"},
        {"stop_and_start_codons", "ATGTAAGGGGTGTGATAGTGA"},
        {"long_run_of_non_letters", std::string(2500000, '\n') + "G" + std::string(5, 'x')},
        {"random_past_block_edges", RandomBytes((3U << 20) + 5, 3)},
        {"long_dna_text_with_breaks", LongDnaTextWithBreaks()},
    };
}

// The window's side: a Workspace whose choosers answer with files of the
// scratch folder, as the window's dialogs would.
class WindowCommands {
public:
    // The command writes beside its source, under the name with .dna added; the result is read
    // back from there.
    std::string Encode(const std::string& source) {
        Load(work_.fileChooser, SlotId::File, source);
        codec::TranslateFileToDna(work_.ws);
        return ReadFile(source + ".dna");
    }
    std::string Decode(const std::string& dnaText) {
        Load(work_.dnaChooser, SlotId::Dna, dnaText);
        codec::TranslateDnaToFile(work_.ws);
        return ReadFile(codec::RestoredName(dnaText));
    }
    std::string TranscribeIntoEmptyFile(const std::string& dnaText) {
        Load(work_.dnaChooser, SlotId::Dna, dnaText);
        Load(work_.rnaChooser, SlotId::Rna, "empty.rna");  // opening creates it, empty
        tools::TranscribeDnaToRna(work_.ws);
        // Closed before the file is read back, so that nothing written can still be waiting in an
        // open stream.
        work_.ws.Channel3().Close();
        return ReadFile("empty.rna");
    }
    // The chain comes from the window's text field and has no line end; the test adds the one that
    // the tool prints.
    std::string Translate(const std::string& dnaText) {
        Load(work_.dnaChooser, SlotId::Dna, dnaText);
        tools::MakeProtein(work_.ws);
        return work_.ws.Text1();
    }
    // The reference points into the workspace, so a caller that wants to keep the counts must copy
    // them.
    const std::array<std::int64_t, 256>& Analyse(const std::string& file) {
        Load(work_.fileChooser, SlotId::File, file);
        tools::AnalyseBytes(work_.ws);
        return work_.ws.Counts;
    }
    // Gives access to the state that the last command left, as when the chart is drawn from the
    // counts of Analyse.
    Workspace& ws() { return work_.ws; }

private:
    // The answer must be set before LoadSlot asks for it. Names are resolved against the current
    // directory, and the results are read back by relative name, so the scratch folder has to be
    // the current one.
    void Load(quenlix::testing::ScriptedChooser& chooser, SlotId slot, const std::string& name) {
        chooser.AnswerWith((std::filesystem::current_path() / name).string());
        LoadSlot(work_.ws, slot);
    }

    // Googletest builds a new fixture for each test, so no slot or count carries over from one
    // input to the next.
    quenlix::testing::ScriptedWorkspace work_;
};

// Every stroke that "Spectral" makes, replayed onto a grid of the chart area
// in the order drawn: what the window's surface holds afterwards.
class ChartGrid : public tools::Surface {
public:
    // A later stroke overwrites an earlier one, so the order of drawing decides the final colour.
    void DrawLine(float x1, float y1, float x2, float y2, tools::Rgb colour) override {
        EXPECT_EQ(x1, x2) << "the chart draws vertical lines only";
        const int column = static_cast<int>(x1) - tools::kChartLeft;
        // A stroke may be given from either end, so the ends are sorted first.
        const int low = static_cast<int>(std::min(y1, y2));
        const int high = static_cast<int>(std::max(y1, y2));
        // Rows are cut to the chart area, and both ends are painted: a stroke from the baseline up
        // by 33 covers 34 rows.
        for (int y = std::max(low, 0); y <= std::min(high, tools::kChartBaseline); ++y) {
            grid[y][column] = colour;
        }
    }
    // Indexed by row, then column, with the baseline as the last row. The value-initialised start
    // gives pixels that no stroke reached a defined colour for the comparison.
    std::array<std::array<tools::Rgb, 256>, tools::kChartBaseline + 1> grid{};
};

class CliSameBytes : public CliScratchFolder, public ::testing::WithParamInterface<InputCase> {
protected:
    void SetUp() override {
        CliScratchFolder::SetUp();
        WriteFile(Path("input.dat"), GetParam().bytes);
    }

    // The tool's result from the named file and from a pipe; both must agree.
    std::string FromFileAndPipe(const std::string& command) {
        // Runs one command twice on the same bytes and returns the output of the run on the named
        // file. It suits commands that print their result; the ones that write a file go through
        // BesideAndThroughPipe.
        const CliRun fromFile = RunCli({command, "input.dat"});
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_EQ(fromFile.err, "");
        const CliRun fromPipe = RunCli({command, "-"}, WithInput(GetParam().bytes));
        EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
        // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both strings on a
        // mismatch, and some are megabytes long.
        EXPECT_TRUE(fromFile.out == fromPipe.out) << command << ": file and pipe differ";
        return fromFile.out;
    }

    // encode and decode write beside their input, or where -o says.
    std::string BesideAndThroughPipe(const std::string& command, const std::string& besideName) {
        // Without -o the result goes into a file, so standard output must stay empty. The second
        // run takes standard input and sends the result to standard output, the two dashes in its
        // arguments.
        const CliRun beside = RunCli({command, "input.dat"});
        EXPECT_EQ(beside.status, 0) << beside.err;
        EXPECT_EQ(beside.out, "");
        const CliRun piped = RunCli({command, "-o", "-", "-"}, WithInput(GetParam().bytes));
        EXPECT_EQ(piped.status, 0) << piped.err;
        const std::string written = ReadFile(Path(besideName));
        EXPECT_TRUE(written == piped.out) << command << ": the file beside and the piped result differ";
        return written;
    }

    WindowCommands window_;
};

TEST_P(CliSameBytes, EncodeWritesWhatFileDnaTranslateWrites) {
    const std::string expected = window_.Encode("input.dat");
    // The window's command has just written the very name that the tool will use. It is removed so
    // that the comparison cannot read the window's file as the tool's.
    std::filesystem::remove(Path("input.dat.dna"));
    const std::string got = BesideAndThroughPipe("encode", "input.dat.dna");
    // Every started group of three bytes gives 12 letters: 3 bytes give 12, 4 bytes give (4 + 2) /
    // 3 = 2 groups and 24 letters, and an empty file gives none.
    EXPECT_EQ(got.size(), 12 * ((GetParam().bytes.size() + 2) / 3));
    EXPECT_TRUE(got == expected) << "the DNA texts differ";
}

TEST_P(CliSameBytes, DecodeWritesWhatDnaFileTranslateWrites) {
    // The window gets the text under the name input.dna and restores it to "input". The name is
    // then changed back, because the tool is run on input.dat and writes "input" as well.
    std::filesystem::rename(Path("input.dat"), Path("input.dna"));
    const std::string expected = window_.Decode("input.dna");
    std::filesystem::remove(Path("input"));
    std::filesystem::rename(Path("input.dna"), Path("input.dat"));
    const std::string got = BesideAndThroughPipe("decode", "input");
    // One byte for every started group of four input bytes, line breaks included: the 6 bytes of
    // "AC\r\nGT" give (6 + 3) / 4 = 2.
    EXPECT_EQ(got.size(), (GetParam().bytes.size() + 3) / 4);
    EXPECT_TRUE(got == expected) << "the restored files differ";
}

TEST_P(CliSameBytes, TranscribeWritesWhatDnaRnaTranslateWritesIntoAnEmptyFile) {
    const std::string expected = window_.TranscribeIntoEmptyFile("input.dat");
    EXPECT_TRUE(FromFileAndPipe("transcribe") == expected) << "the RNA texts differ";
}

TEST_P(CliSameBytes, TranslatePrintsTheChainThatMakeProteinShows) {
    const std::string expected = window_.Translate("input.dat") + "\n";
    EXPECT_TRUE(FromFileAndPipe("translate") == expected) << "the chains differ";
}

TEST_P(CliSameBytes, SpectrumPrintsTheCountsOfAnalysisAndDrawsTheChartOfSpectral) {
    // auto makes a copy here, so the expected lines rest on the counts as they were before the
    // chart is drawn.
    const auto counts = window_.Analyse("input.dat");
    ChartGrid window;
    // Must follow Analyse, which leaves in the workspace the counts that the chart shows.
    tools::DrawSpectrum(window_.ws(), window);

    const std::int64_t length = static_cast<std::int64_t>(GetParam().bytes.size());
    std::ostringstream expected;
    for (int v = 0; v < 256; ++v) {
        // Per cent in whole numbers, rounded down: 100 of 300 bytes give 10000 / 300 = 33. An
        // empty input has no length to divide by, so it is given as 0.
        expected << v << '\t' << counts[v] << '\t' << (length == 0 ? 0 : counts[v] * 100 / length) << '\n';
    }
    const CliRun run = RunCli({"spectrum", "--png", "chart.png", "input.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Asking for the chart must not change the printed table: the run with --png and the runs
    // without it are held to the same text.
    EXPECT_EQ(run.out, expected.str());
    EXPECT_EQ(FromFileAndPipe("spectrum"), expected.str());

    const QImage chart(QString::fromStdString(Path("chart.png").string()));
    ASSERT_FALSE(chart.isNull()) << "chart.png is no PNG image";
    ASSERT_EQ(chart.width(), 256);
    ASSERT_EQ(chart.height(), tools::kChartBaseline + 1);
    int wrongPixels = 0;
    for (int y = 0; y <= tools::kChartBaseline; ++y) {
        for (int x = 0; x < 256; ++x) {
            const QRgb pixel = chart.pixel(x, y);
            const tools::Rgb want = window.grid[y][x];
            if (qRed(pixel) != want.red || qGreen(pixel) != want.green || qBlue(pixel) != want.blue) {
                // Differences are counted and reported once at the end, so a shifted chart gives
                // one failure and not thousands.
                ++wrongPixels;
            }
        }
    }
    EXPECT_EQ(wrongPixels, 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CliSameBytes, ::testing::ValuesIn(Inputs()),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

// The worked examples of the chart, read back from the PNG.
struct ChartCase {
    const char* name;
    std::string bytes;
    // The byte value whose bar is examined, which is also its x in the image.
    int column;
    // Pixels above the baseline, equal to the value's share in whole per cent.
    int height;
};

// Failures name the case, not its bytes.
void PrintTo(const ChartCase& c, std::ostream* os) {
    *os << c.name;
}

class CliSpectrumChart : public CliScratchFolder, public ::testing::WithParamInterface<ChartCase> {};

TEST_P(CliSpectrumChart, BarOfTheExpectedHeightStandsInItsColumn) {
    WriteFile(Path("input.dat"), GetParam().bytes);
    const CliRun run = RunCli({"spectrum", "--png", "chart.png", "input.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage chart(QString::fromStdString(Path("chart.png").string()));
    ASSERT_FALSE(chart.isNull());
    int greenRows = 0;
    for (int y = 0; y <= tools::kChartBaseline; ++y) {
        // Only pure green counts as part of the bar.
        greenRows += chart.pixel(GetParam().column, y) == qRgb(0, 255, 0) ? 1 : 0;
    }
    // A height of 0 still paints the baseline pixel: with every value once, 100 / 256 rounds down
    // to 0 and one green row is left.
    EXPECT_EQ(greenRows, GetParam().height + 1) << "a bar covers its height and the baseline pixel";
    EXPECT_EQ(chart.pixel(GetParam().column, tools::kChartBaseline - GetParam().height), qRgb(0, 255, 0));
    // A bar that reaches row 0 has no row above it, and the check below would ask for row -1.
    if (GetParam().height < tools::kChartBaseline) {
        EXPECT_EQ(chart.pixel(GetParam().column, tools::kChartBaseline - GetParam().height - 1), qRgb(0, 0, 0));
    }
}

// The heights follow from the shares: 200 of 200 bytes give 100, 100 of 300 give 33, 1 of 256
// gives 0. The runs of zero bytes are built by count, since a plain literal would end at the first
// zero.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, CliSpectrumChart,
    ::testing::Values(ChartCase{"two_hundred_bytes_of_65", std::string(200, 'A'), 65, 100},
                      ChartCase{"a_third_each_of_0_1_2_value_1", std::string(100, '\0') + std::string(100, '\1') +
                                                                  std::string(100, '\2'), 1, 33},
                      ChartCase{"every_value_once", AllByteValues(), 200, 0},
                      ChartCase{"empty_file", "", 0, 0},
                      ChartCase{"one_byte", "\xFF", 255, 100}),
    [](const ::testing::TestParamInfo<ChartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quenlix::clitest
