/*
 * Carries out a parsed command line: RunCommand either prints a help or version text, or sets the
 * quiet mode and calls the handler named in the command's table entry. The plain file commands
 * differ only in the conversion, naming function and output kind they hand to StreamEach, which
 * opens, converts and commits one file at a time. An output counts as finished only once Commit
 * has run, and a FileError ends as a printed message and an exit status.
 */
#include "cli/Commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "cli/Errors.h"
#include "cli/ForeignLetters.h"
#include "cli/Input.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/SpectrumChart.h"
#include "cli/Streams.h"
#include "codec/DnaToFile.h"
#include "letters/SequenceCode.h"
#include "platform/Failure.h"
#include "platform/Names.h"

#ifndef QUENLIX_VERSION
#error "QUENLIX_VERSION is set by the build"
#endif

namespace quenlix::cli {

namespace {

using StreamWork = void (*)(Input&, Output&, Progress&, unsigned threads);
using NameBeside = std::string (*)(const std::string&);

// Has the signature of NameBeside, so commands that print by default can use StreamEach unchanged;
// the input's name plays no part.
std::string StandardOutputName(const std::string&) {
    return kStandardStream;
}

// One output per FILE: beside it, or -o. A failure is reported and the
// next FILE is still handled, as gzip does.
int StreamEach(const Invocation& invocation, StreamWork work, NameBeside nameBeside, OutputKind kind = OutputKind::kText) {
    const std::optional<std::string> output = invocation.Value("output");
    const bool overwrite = invocation.Flag("force");
    bool allDone = true;
    for (const std::string& file : invocation.operands) {
        try {
            const std::string outputName = output ? *output : nameBeside(file);
            // The input is opened before the output, so a FILE that cannot be opened fails before
            // its output is touched.
            Input in(file);
            Output out(outputName, overwrite, kind);
            Progress progress(in.Name(), in.Size());
            // A conversion that throws skips the Show call below. Dropping what is pending here
            // keeps a failed file's warning from appearing under the next one.
            DropForeignLetterWarning();
            work(in, out, progress, invocation.threads);
            out.Commit();
            ShowForeignLetterWarning();
        } catch (const FileError& error) {
            ReportFileError(error);
            allDone = false;
        }
    }
    // One failed FILE is enough for the error status, even when the others were written.
    return allDone ? kExitSuccess : kExitFileError;
}

void WriteCountLines(const ByteCounts& counts, Output& out) {
    for (int value = 0; value < 256; ++value) {
        const std::int64_t count = counts.counts[value];
        char line[64];
        // The longest line needs 3 digits, two 64-bit numbers of at most 20 characters, two tabs
        // and a newline: 46 characters, so 64 hold it with its terminating null, which is not
        // written.
        const int length = std::snprintf(line, sizeof line, "%d\t%" PRId64 "\t%" PRId64 "\n", value, count,
                                          tools::BarHeight(count, counts.length));
        out.Write(line, static_cast<std::size_t>(length));
    }
}

}  // namespace

// The chart is made ready before the counting, so that an existing chart
// file refuses the run before a large input is read; it is put in place
// only after the counts are printed, so that a run that cannot print them
// leaves an earlier chart as it was.
int RunSpectrum(const Invocation& invocation) {
    try {
        Input in(invocation.operands.front());
        std::optional<Output> chart;
        if (const std::optional<std::string> chartName = invocation.Value("png")) {
            chart.emplace(*chartName, invocation.Flag("force"));
        }
        ByteCounts counts;
        {
            // The inner block ends the progress object's life before the chart is encoded and the
            // counts are printed.
            Progress progress(in.Name(), in.Size());
            counts = CountStream(in, progress, invocation.threads);
        }
        if (chart) {
            ChartImage image;
            tools::DrawChart(counts.counts, counts.length, image);
            chart->Write(EncodePng(image));
        }
        Output out(kStandardStream, false);
        WriteCountLines(counts, out);
        out.Commit();
        if (chart) {
            chart->Commit();
        }
        return kExitSuccess;
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    }
}

namespace {

int PrintText(const std::string& text) {
    try {
        Output out(kStandardStream, false);
        out.Write(text);
        out.Commit();
        return kExitSuccess;
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    }
}

}  // namespace

std::string DnaNameOf(const std::string& file) {
    return file + ".dna";
}

std::string RestoredNameOf(const std::string& dnaText) {
    try {
        return RestoredPath(dnaText);
    } catch (const Failure&) {
        // "x.dna/" has an empty last part; what is wrong is the slash.
        struct stat status {};
        // For a trailing slash the system's own reason is reported: EISDIR when the path exists,
        // otherwise the errno of stat, such as ENOENT. errno is read only after stat has failed.
        // FailWithErrno throws, so the message about short names is left for the other cases.
        if (!dnaText.empty() && dnaText.back() == '/') {
            FailWithErrno(dnaText, ::stat(dnaText.c_str(), &status) != 0 ? errno : EISDIR);
        }
        throw FileError(dnaText,
                        "the name is too short to restore a file from (it needs more than four characters)");
    }
}

int RunEncode(const Invocation& invocation) {
    return StreamEach(invocation, EncodeStream, DnaNameOf);
}

int RunDecode(const Invocation& invocation) {
    return StreamEach(invocation, DecodeStream, RestoredNameOf, OutputKind::kBytes);
}

int RunTranscribe(const Invocation& invocation) {
    return StreamEach(invocation, TranscribeStream, StandardOutputName);
}

int RunTranslate(const Invocation& invocation) {
    return StreamEach(invocation, TranslateStream, StandardOutputName);
}

void CheckOutputsHaveNames(const Invocation& invocation) {
    const std::string name(invocation.command->name);
    const bool named = invocation.Value("output").has_value();
    if (named && invocation.operands.size() > 1) {
        throw UsageError(name + ": -o goes with one FILE only");
    }
    // With -o the loop finds nothing to refuse, so "-" is a valid input then.
    for (const std::string& file : invocation.operands) {
        if (!named && file == kStandardStream) {
            throw UsageError(name + ": standard input has no name to make the output's name from; give -o OUT");
        }
    }
}

void CheckChartHasAName(const Invocation& invocation) {
    // Without --png the optional is empty and compares unequal to any name, so the check passes.
    if (invocation.Value("png") == kStandardStream) {
        throw UsageError("spectrum: --png needs a file name: standard output carries the counts");
    }
}

// The table's entry names the handler; help and version are the same for
// every command.
int RunCommand(const Invocation& invocation) {
    switch (invocation.action) {
    case Action::kRun:
        SetQuiet(invocation.Flag("quiet"));
        return invocation.command->run(invocation);
    case Action::kToolHelp:
        return PrintText(HelpText());
    case Action::kCommandHelp:
        return PrintText(invocation.command != nullptr ? CommandHelpText(*invocation.command) : HelpText());
    case Action::kVersion:
        return PrintText(std::string("quenlix-cli ") + QUENLIX_VERSION + "\n");
    }
    // Reached only if action holds a value outside the enumeration, as each case above returns.
    return kExitUsage;
}

}  // namespace quenlix::cli
