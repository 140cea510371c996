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
#include "cli/PoolCommands.h"
#include "cli/SequenceCommands.h"

namespace quenlix::cli {

namespace {

// Left at kNone, so a flag. StreamEach asks for Flag("force") on each file command, and a command
// that does not declare the name would get std::logic_error there.
constexpr OptionSpec kForce{
    .longName = "force", .shortName = 'f', .help = "replace an output file that exists"};
// The table records no default. What a run without -o writes to is decided by the handler when
// Value("output") comes back empty: encode names a file beside its input, transcribe uses standard
// output.
constexpr OptionSpec kOutput{.longName = "output",
                             .shortName = 'o',
                             .kind = ValueKind::kFile,
                             .valueName = "OUT",
                             .help = "write to OUT ('-' for standard output)"};

// Must be among the options of every command: RunCommand calls Flag("quiet") before it starts any
// handler, and a command without this entry would end in std::logic_error at that point.
constexpr OptionSpec kQuiet{
    .longName = "quiet", .shortName = 'q', .help = "print no progress bar and no summary on standard error"};
// Every command that runs on threads takes it.
constexpr OptionSpec kThreads{.longName = "threads",
                              .shortName = 'j',
                              .kind = ValueKind::kInteger,
                              .valueName = "N",
                              .help = "use up to N threads (default: one a processor, 16 at most)",
                              .minimum = 1,
                              .maximum = 256};

// The order matters beyond the help: kDecodeOptions picks elements 0 and 2 by index. An entry
// inserted ahead of --output would give decode the wrong option and still compile, so new ones go
// at the end. An OptionSpec cannot express "one FILE only"; CheckOutputsHaveNames enforces it.
constexpr OptionSpec kEncodeOptions[] = {
    kForce, kQuiet,
    {.longName = "output",
     .shortName = 'o',
     .kind = ValueKind::kFile,
     .valueName = "OUT",
     .help = "write to OUT ('-' for standard output); one FILE only"},
    kThreads,
};
constexpr OptionSpec kStreamOptions[] = {kForce, kOutput, kQuiet};
// The options of the sequence tools on records.
constexpr OptionSpec kFormat{.longName = "format",
                             .kind = ValueKind::kWord,
                             .valueName = "FORMAT",
                             .help = "raw (default), fasta, fastq, lines or auto; all but raw read gzip",
                             .choices = "raw fasta fastq lines auto"};
constexpr OptionSpec kStrict{.longName = "strict",
                             .help = "stop with exit status 1 at the first byte that is not A, C, G or T"};
// 0 is a legal value with a meaning of its own, so a handler cannot use it for "not given": it
// needs the optional form of Integer, or 60 as the fallback. The upper bound, 1073741824, still
// fits a signed 32-bit int.
constexpr OptionSpec kWidth{.longName = "width",
                            .kind = ValueKind::kInteger,
                            .valueName = "N",
                            .help = "wrap FASTA output at N letters (default 60; 0: one line)",
                            .minimum = 0,
                            .maximum = 1 << 30};
// There is no --output, because the counts go to standard output and only the chart is a file;
// --force has its own wording for that reason. kFile admits "-", so CheckChartHasAName has to
// refuse it for --png.
constexpr OptionSpec kSpectrumOptions[] = {
    {.longName = "force", .shortName = 'f', .help = "replace a chart file that exists"},
    kQuiet,
    {.longName = "png",
     .kind = ValueKind::kFile,
     .valueName = "CHART",
     .help = "also draw the bar chart, as a PNG image"},
    {.longName = "format",
     .kind = ValueKind::kWord,
     .valueName = "FORMAT",
     .help = "raw (default); fasta, fastq, lines, auto: the records' letters only",
     .choices = "raw fasta fastq lines auto"},
    kThreads,
};
// Elements 0 and 2 of kEncodeOptions are --force and --output. The words "one FILE only" hold here
// too, since decode has the same check function as encode.
constexpr OptionSpec kDecodeOptions[] = {
    kEncodeOptions[0], kQuiet, kEncodeOptions[2], kFormat, kStrict, kThreads,
};
// Without --coding each letter is replaced by its partner, so GATTACA gives CUAAUGU; with it only
// T changes, and the same input gives GAUUACA.
constexpr OptionSpec kTranscribeOptions[] = {
    kForce, kQuiet, kOutput, kFormat, kStrict,
    {.longName = "coding", .help = "transcribe as the coding strand: T to U, nothing else changes"},
    kWidth, kThreads,
};
// --frame is a word because one value may hold several frames, as in "1,-1"; being repeatable, it
// is read with Values, which keeps the order given. It has no choices, so the table accepts any
// text. "--frame -1" works because getopt_long takes the argument after an option that requires
// one as its value, even when it begins with a dash. The bounds of --table are only a range: 7
// passes, though NCBI has no current code of that number.
constexpr OptionSpec kTranslateOptions[] = {
    kForce, kQuiet, kOutput, kFormat, kStrict,
    {.longName = "frame",
     .kind = ValueKind::kWord,
     .valueName = "F",
     .help = "frame 1, 2, 3, -1, -2, -3 (reverse complement) or 6 (all six); a comma list takes several",
     .repeatable = true},
    {.longName = "table",
     .kind = ValueKind::kInteger,
     .valueName = "N",
     .help = "NCBI genetic code N (default 1, the standard code)",
     .minimum = 1,
     .maximum = 33},
    {.longName = "letters",
     .kind = ValueKind::kWord,
     .valueName = "1|3",
     .help = "1: one-letter codes, '*' for stop (default); 3: Met, ..., Ter",
     .choices = "1 3"},
    {.longName = "to-stop", .help = "end each translation before its first stop"},
    {.longName = "trim", .help = "remove the trailing '*' and 'X' of each translation"},
    {.longName = "init-codon-as-M",
     .shortName = 'M',
     .help = "translate a start codon of the table that opens a frame as M"},
    {.longName = "any-letters",
     .help = "translate records with letters that are no nucleotide code too (their codons give X)"},
    kWidth, kThreads,
};
// --format has its own entry because the default is auto here, while the help of kFormat promises
// raw. --threads is absent, so a handler that asked for Integer("threads") would get
// std::logic_error.
constexpr OptionSpec kRevcompOptions[] = {
    kForce, kQuiet, kOutput,
    {.longName = "format",
     .kind = ValueKind::kWord,
     .valueName = "FORMAT",
     .help = "auto (default), fasta, fastq, lines or raw; all but raw read gzip",
     .choices = "raw fasta fastq lines auto"},
    kStrict,
    {.longName = "rna", .help = "write RNA: A pairs with U"},
    kWidth,
};

// The oligo-pool commands.
constexpr OptionSpec kGc{.longName = "gc",
                         .kind = ValueKind::kWord,
                         .valueName = "RANGE",
                         .help = "G+C share allowed, LO-HI in whole percents (default 40-60)"};
// Shared by pool and check, so both take the limit in the same form. The minimum of 2 keeps out 1,
// which would forbid any two equal letters in a row. The default of 3 is only text in the help:
// changing it means changing the handlers' fallback as well.
constexpr OptionSpec kMaxRun{.longName = "max-run",
                             .kind = ValueKind::kInteger,
                             .valueName = "N",
                             .help = "longest run of one letter allowed (default 3)",
                             .minimum = 2,
                             .maximum = 100};
// Two sequences travel in one word. With no choices set, the table accepts any text, even one
// without a comma, so the split and its checks have to follow the parsing.
constexpr OptionSpec kPrimers{.longName = "primers",
                              .kind = ValueKind::kWord,
                              .valueName = "FWD,REV",
                              .help = "primers: each oligo is FWD, its body, the reverse complement of REV"};
// The default of --length depends on --profile, so a handler has to tell "not given" from a
// number, which the optional form of Integer does. --redundancy is counted on the data oligos, not
// on the total: 10 percent of 1000 data oligos is 100 more, 1100 in all. 0 asks for no extra
// oligos, and values above 100 give more extra oligos than data oligos.
constexpr OptionSpec kPoolOptions[] = {
    kForce, kQuiet, kOutput,
    {.longName = "length",
     .kind = ValueKind::kInteger,
     .valueName = "N",
     .help = "letters of an oligo without primers (default 150; 204 with --profile nanopore)",
     .minimum = 60,
     .maximum = 252},
    {.longName = "redundancy",
     .kind = ValueKind::kInteger,
     .valueName = "PCT",
     .help = "extra oligos, in percent of the data oligos, that rebuild lost ones (default 10)",
     .minimum = 0,
     .maximum = 200},
    kGc, kMaxRun, kPrimers,
    {.longName = "format",
     .kind = ValueKind::kWord,
     .valueName = "FORMAT",
     .help = "fasta (default), lines (one oligo a line), tsv or csv (a sheet with length and G+C), order (a CSV order: pool, name, sequence)",
     .choices = "fasta lines tsv csv order"},
    {.longName = "profile",
     .kind = ValueKind::kWord,
     .valueName = "NAME",
     .help = "illumina (default), or nanopore: bodies in an inner code for insertions and deletions",
     .choices = "illumina nanopore"},
    kThreads,
};
// --pool is a word and not kInteger because an ID is hexadecimal, and 16 such digits fill 64
// unsigned bits, the upper half of which lies beyond INT64_MAX, the most an integer option can
// hold. The ending of the --report name picks the form: run.json gives JSON, run.html the page,
// run.txt TSV.
constexpr OptionSpec kRecoverOptions[] = {
    kForce, kQuiet,
    {.longName = "output",
     .shortName = 'o',
     .kind = ValueKind::kFile,
     .valueName = "OUT",
     .help = "write the file to OUT instead of the name recorded in the pool"},
    kPrimers,
    {.longName = "report",
     .kind = ValueKind::kFile,
     .valueName = "FILE",
     .help = "write what the reads gave, per oligo, as TSV (JSON for a name ending in .json, a page with figures for .html)"},
    {.longName = "pool",
     .kind = ValueKind::kWord,
     .valueName = "ID",
     .help = "read the pool of identifier ID (16 hex digits, as a refusal names it) when the reads hold several"},
    kThreads,
};
// --force belongs to --report, the one option here that names a file to write. Each --motif adds a
// sequence: "--motif GAATTC --motif GGATCC" gives Values("motif") two entries in that order, while
// Value would return only the second.
constexpr OptionSpec kCheckOptions[] = {
    kQuiet,
    {.longName = "window",
     .kind = ValueKind::kInteger,
     .valueName = "N",
     .help = "letters of a window (default 150)",
     .minimum = 1,
     .maximum = 1 << 30},
    kGc, kMaxRun,
    {.longName = "motif",
     .kind = ValueKind::kWord,
     .valueName = "SEQ",
     .help = "report where SEQ or its reverse complement occurs; fails what holds it",
     .repeatable = true},
    {.longName = "json", .help = "write the report as JSON"},
    {.longName = "summary", .help = "print the verdict and the totals only"},
    kThreads,
    {.longName = "report",
     .kind = ValueKind::kFile,
     .valueName = "PAGE",
     .help = "also write the report as an HTML page with its figures"},
    kForce,
};
// The coverage and the chances are words because ValueKind has no fractional number: kInteger
// would refuse 0.05. The table can therefore not check their ranges, which is left to the code
// behind it. --seed sets no maximum, so anything from 0 to INT64_MAX passes.
constexpr OptionSpec kSimulateOptions[] = {
    kForce, kQuiet, kOutput,
    {.longName = "seed", .kind = ValueKind::kInteger, .valueName = "S", .help = "the run's seed (default 1)", .minimum = 0},
    {.longName = "coverage", .kind = ValueKind::kWord, .valueName = "C", .help = "mean reads per oligo (default 10)"},
    {.longName = "dropout", .kind = ValueKind::kWord, .valueName = "P", .help = "chance that an oligo is never read"},
    {.longName = "substitution", .kind = ValueKind::kWord, .valueName = "P", .help = "chance per letter of a wrong letter"},
    {.longName = "insertion", .kind = ValueKind::kWord, .valueName = "P", .help = "chance per letter of an added letter"},
    {.longName = "deletion", .kind = ValueKind::kWord, .valueName = "P", .help = "chance per letter of a lost letter"},
    {.longName = "reverse", .kind = ValueKind::kWord, .valueName = "P", .help = "chance that a read is reverse-complemented"},
    {.longName = "fastq", .help = "write FASTQ (every quality 'I') instead of FASTA"},
    {.longName = "profile",
     .kind = ValueKind::kWord,
     .valueName = "NAME",
     .help = "plain (default), or nanopore: indels 3x likelier in runs, log-normal coverage, cut reads, adapter flanks, qualities",
     .choices = "plain nanopore"},
    kThreads,
};

// Empty braces keep the defaults of OperandRule, a minimum and a maximum of 1, so exactly one
// operand is required. RunSpectrum relies on this when it takes operands.front() without a test.
constexpr OperandRule kOneFile{};
// The minimum stays 1, so a run without a FILE is refused. kMany is -1 and has to be tested before
// a count is compared with maximum: 3 > -1 would otherwise read as too many operands.
constexpr OperandRule kFiles{.maximum = OperandRule::kMany};
// Record commands read standard input when no FILE is given, as seqkit does.
constexpr OperandRule kRecordFiles{.minimum = 0, .maximum = OperandRule::kMany};

// Each options span refers to an array above without copying it, which holds because those arrays
// have static storage. Fields left out keep their defaults: transcribe and revcomp have no check,
// so that pointer is null and must be tested before a call. decode, transcribe, translate and
// spectrum name the RunSequence... handlers, not the ones of similar name in Commands.h.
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
     .options = kDecodeOptions,
     .operands = kFiles,
     .example = "$ quenlix-cli decode note.txt.dna\n"
                "$ quenlix-cli decode -o - folder.tar.dna | tar x\n"
                "$ quenlix-cli decode --format fasta -o note.txt note.fa.gz\n"
                "$ quenlix-cli decode --strict note.txt.dna\n",
     .run = RunSequenceDecode,
     .check = CheckOutputsHaveNames},
    {.name = "transcribe",
     .summary = "Writes the RNA text of the DNA text FILE (A to U, T to A, C to G,\n"
                "G to C) to standard output, or to OUT; FASTA and FASTQ record by record.",
     .options = kTranscribeOptions,
     .operands = kRecordFiles,
     .example = "$ printf GATTACA | quenlix-cli transcribe -\n"
                "CUAAUGU\n"
                "$ printf '>s1\\nGATTACA\\n' | quenlix-cli transcribe --format fasta --coding -\n"
                ">s1\n"
                "GAUUACA\n"
                "$ quenlix-cli transcribe --format auto --strict --width 70 genes.fa.gz\n",
     .run = RunSequenceTranscribe},
    {.name = "translate",
     .summary = "Writes the amino-acid chain of the DNA text FILE in UTF-8 and one\n"
                "newline to standard output, or to OUT; FASTA and FASTQ in seqkit's form.",
     .options = kTranslateOptions,
     .operands = kRecordFiles,
     .example = "$ printf ATGGCCTAA | quenlix-cli translate -\n"
                "МЕТ(!)-АЛА-NO(1)-\n"
                "$ printf '>seq1 test\\nATGGCCTAA\\n' | quenlix-cli translate --format fasta -\n"
                ">seq1 test\n"
                "MA*\n"
                "$ quenlix-cli translate --frame 1,-1 --table 11 -M --trim genes.fa.gz\n"
                "$ quenlix-cli translate --format fasta --letters 3 --to-stop --width 0 genes.fa\n"
                "$ quenlix-cli translate --strict note.txt.dna\n",
     .run = RunSequenceTranslate,
     .check = CheckTranslateOptions},
    {.name = "revcomp",
     .summary = "Writes the reverse complement of each record of FILE (IUPAC codes\n"
                "included, case kept) to standard output, or to OUT: FASTA for FASTA,\n"
                "FASTQ with its quality reversed for FASTQ, a line for each line, the\n"
                "bare letters for raw input.",
     .options = kRevcompOptions,
     .operands = kRecordFiles,
     .example = "$ printf '>s1\\nAACGTN\\n' | quenlix-cli revcomp -\n"
                ">s1\n"
                "NACGTT\n"
                "$ quenlix-cli revcomp --rna --width 0 -o minus.fa plus.fa.gz\n"
                "$ quenlix-cli revcomp --format lines --strict reads.txt\n",
     .run = RunRevcomp},
    {.name = "spectrum",
     .summary = "Writes 256 lines VALUE<TAB>COUNT<TAB>PERCENT, one for each byte value\n"
                "of FILE, to standard output; --png draws the bar chart.",
     .options = kSpectrumOptions,
     .operands = kOneFile,
     .example = "$ quenlix-cli spectrum --png chart.png photo.jpg | sort -k2 -n | tail -3\n"
                "$ quenlix-cli spectrum --format auto genome.fa.gz | awk '$2 > 0'\n",
     .run = RunSequenceSpectrum,
     .check = CheckChartHasAName},
    {.name = "pool",
     .summary = "Writes the oligos of FILE, ready to order: every oligo, primers included,\n"
                "meets the G+C range and the longest run, whatever the file holds. FASTA\n"
                "(>NAME_INDEX) to standard output unless -o; the density on standard error.",
     .options = kPoolOptions,
     .operands = kOneFile,
     .example = "$ quenlix-cli pool -o photo.fa photo.jpg\n"
                "$ quenlix-cli pool --primers ACACGACGCTCTTCCGATCT,AGACGTGTGCTCTTCCGATCT --format tsv photo.jpg > order.tsv\n",
     .run = RunPool,
     .check = CheckPoolCommand},
    {.name = "recover",
     .summary = "Rebuilds the file from the reads of its pool (FASTA, FASTQ or one\n"
                "sequence a line, plain or gzip, any order, either strand) and writes it\n"
                "under the name the pool records, once it matches the pool's digest. When\n"
                "the reads do not suffice it writes nothing, names the missing oligos and\n"
                "exits with status 3.",
     .options = kRecoverOptions,
     .operands = {.name = "READS", .maximum = OperandRule::kMany},
     .example = "$ quenlix-cli recover --report run.json run1.fastq.gz run2.fastq.gz\n",
     .run = RunRecover,
     .check = CheckRecoverCommand},
    {.name = "check",
     .summary = "Reports how a DNA text, FASTA or FASTQ meets synthesis constraints:\n"
                "other letters, G+C overall, per window and per record, runs, motifs on\n"
                "both strands. Exit status 0 when everything passes, 3 when not.",
     .options = kCheckOptions,
     .operands = kRecordFiles,
     .example = "$ quenlix-cli check --motif GAATTC photo.fa\n",
     .run = RunCheck,
     .check = CheckCheckCommand},
    {.name = "simulate",
     .summary = "Writes the reads of a seeded sequencing run of the pool POOL: oligos lost,\n"
                "a Poisson number of reads of the others, errors in the letters, some\n"
                "reverse-complemented, in shuffled order. The same seed gives the same bytes.",
     .options = kSimulateOptions,
     .operands = {.name = "POOL"},
     .example = "$ quenlix-cli simulate --seed 7 --dropout 0.05 --substitution 0.005 --reverse 0.5 --fastq photo.fa | gzip > run.fastq.gz\n",
     .run = RunSimulate,
     .check = CheckSimulateCommand},
};

}  // namespace

// The table lies in the unnamed namespace, so other files reach it only through this function. The
// span stays valid until the program ends.
std::span<const CommandSpec> Commands() {
    return kCommands;
}

}  // namespace quenlix::cli
