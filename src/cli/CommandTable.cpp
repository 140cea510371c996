// The commands of quenlix-cli, one entry each. This table is the only
// place a command or an option is declared: the parser, `quenlix-cli
// --help`, `quenlix-cli COMMAND --help`, the bash completion and the
// dispatch are all made from it.
//
// To add a command:
//   1. write its handler, `int RunThing(const Invocation&)`, in a file of
//      its own (say src/cli/ThingCommands.cpp, listed in src/cli/CMakeLists.txt)
//      and declare it in its header, included below;
//   2. give it an array of its options (reuse kForce and kOutput where they
//      mean the same) and an entry in kCommands;
//   3. add its line to the SYNOPSIS of packaging/quenlix-cli.1 (a test
//      compares the two and says what is missing).
// To add an option to a command, add one line to its array and read it in
// the handler by its long name: invocation.Flag("name"), Value, Values or
// Integer. Values are checked here (kind, choices, range) before any file is
// touched, so the handler never sees a bad one; checks that tie options and
// operands together go in the entry's `check` function.

#include "cli/CommandLine.h"
#include "cli/Commands.h"

namespace quenlix::cli {

namespace {

constexpr OptionSpec kForce{
    .longName = "force", .shortName = 'f', .help = "replace an output file that exists"};
constexpr OptionSpec kOutput{.longName = "output",
                             .shortName = 'o',
                             .kind = ValueKind::kFile,
                             .valueName = "OUT",
                             .help = "write to OUT ('-' for standard output)"};

constexpr OptionSpec kEncodeOptions[] = {
    kForce,
    {.longName = "output",
     .shortName = 'o',
     .kind = ValueKind::kFile,
     .valueName = "OUT",
     .help = "write to OUT ('-' for standard output); one FILE only"},
};
constexpr OptionSpec kStreamOptions[] = {kForce, kOutput};
constexpr OptionSpec kSpectrumOptions[] = {
    {.longName = "force", .shortName = 'f', .help = "replace a chart file that exists"},
    {.longName = "png",
     .kind = ValueKind::kFile,
     .valueName = "CHART",
     .help = "also draw the bar chart, as a PNG image"},
};

constexpr OperandRule kOneFile{};
constexpr OperandRule kFiles{.maximum = OperandRule::kMany};

constexpr CommandSpec kCommands[] = {
    {.name = "encode",
     .summary = "Writes the DNA text of each FILE to FILE.dna, beside it.",
     .options = kEncodeOptions,
     .operands = kFiles,
     .example = "$ quenlix-cli encode note.txt && cat note.txt.dna\n"
                "$ tar c folder | quenlix-cli encode -o folder.tar.dna -\n",
     .run = RunEncode,
     .check = CheckOutputsHaveNames},
    {.name = "decode",
     .summary = "Turns each DNA text FILE back into a file named FILE less its last\n"
                "four characters, beside it.",
     .options = kEncodeOptions,
     .operands = kFiles,
     .example = "$ quenlix-cli decode note.txt.dna\n"
                "$ quenlix-cli decode -o - folder.tar.dna | tar x\n",
     .run = RunDecode,
     .check = CheckOutputsHaveNames},
    {.name = "transcribe",
     .summary = "Writes the RNA text of the DNA text FILE (A to U, T to A, C to G,\n"
                "G to C) to standard output, or to OUT.",
     .options = kStreamOptions,
     .operands = kOneFile,
     .example = "$ printf GATTACA | quenlix-cli transcribe -\n"
                "CUAAUGU\n",
     .run = RunTranscribe},
    {.name = "translate",
     .summary = "Writes the amino-acid chain of the DNA text FILE in UTF-8 and one\n"
                "newline to standard output, or to OUT.",
     .options = kStreamOptions,
     .operands = kOneFile,
     .example = "$ printf ATGGCCTAA | quenlix-cli translate -\n"
                "МЕТ(!)-АЛА-NO(1)-\n",
     .run = RunTranslate},
    {.name = "spectrum",
     .summary = "Writes 256 lines VALUE<TAB>COUNT<TAB>PERCENT, one for each byte value\n"
                "of FILE, to standard output; --png draws the bar chart.",
     .options = kSpectrumOptions,
     .operands = kOneFile,
     .example = "$ quenlix-cli spectrum --png chart.png photo.jpg | sort -k2 -n | tail -3\n",
     .run = RunSpectrum,
     .check = CheckChartHasAName},
};

}  // namespace

std::span<const CommandSpec> Commands() {
    return kCommands;
}

}  // namespace quenlix::cli
