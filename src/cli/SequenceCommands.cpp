#include "cli/SequenceCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Errors.h"
#include "cli/ForeignLetters.h"
#include "cli/HeldInputs.h"
#include "cli/MemoryBudget.h"
#include "cli/Input.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/SpectrumChart.h"
#include "cli/Streams.h"
#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"
#include "engine/Engines.h"
#include "kernels/KernelSet.h"
#include "tools/ByteSpectrum.h"
#include "tools/RecordOperations.h"
#include "letters/SequenceCode.h"
#include "tools/SequenceReader.h"
#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"

namespace quenlix::cli {

namespace {

// FASTA lines are 60 letters wide unless --width says otherwise, as seqkit
// writes them.
constexpr std::int64_t kDefaultWidth = 60;

class OutputSink : public tools::TextSink {
public:
    explicit OutputSink(Output& out) : out_(out) {}
    void Write(const char* data, std::size_t count) override { out_.Write(data, count); }

private:
    Output& out_;
};

// The progress bar of one input, and how much of it the bar shows.
struct ReadProgress {
    Progress& bar;
    std::uint64_t shown = 0;
};

// The letters of the reader's current record, with the progress bar moved
// on to the input consumed so far.
class ProgressLetters : public tools::LetterSource {
public:
    ProgressLetters(tools::SequenceReader& reader, bool strict, ReadProgress& progress)
        : reader_(reader), letters_(reader, strict), progress_(progress) {}
    std::size_t Read(char* destination, std::size_t capacity) override {
        const std::size_t got = letters_.Read(destination, capacity);
        const std::uint64_t consumed = reader_.BytesConsumed();
        progress_.bar.Advance(consumed - progress_.shown);
        progress_.shown = consumed;
        return got;
    }

private:
    tools::SequenceReader& reader_;
    tools::RecordLetters letters_;
    ReadProgress& progress_;
};

// The quality of the reader's current FASTQ record, once its letters are read.
class QualityOf : public tools::LetterSource {
public:
    explicit QualityOf(tools::SequenceReader& reader) : reader_(reader) {}
    std::size_t Read(char* destination, std::size_t capacity) override {
        return reader_.ReadQuality(destination, capacity);
    }

private:
    tools::SequenceReader& reader_;
};

tools::SequenceFormat FormatOf(const Invocation& invocation, tools::SequenceFormat fallback) {
    const std::optional<std::string> name = invocation.Value("format");
    return name ? *tools::ParseSequenceFormat(*name) : fallback;
}

bool RecordsAsked(const Invocation& invocation) {
    const std::optional<std::string> name = invocation.Value("format");
    return name && *name != "raw";
}

// The inputs of a record command: its FILEs, or standard input when none
// is given, as seqkit reads.
std::vector<std::string> InputsOf(const Invocation& invocation) {
    return invocation.operands.empty() ? std::vector<std::string>{kStandardStream} : invocation.operands;
}

// The one output of all inputs, opened once the first input is open (an
// output is checked against the inputs open when it is made).
class SharedOutput {
public:
    SharedOutput(std::string name, bool overwrite) : name_(std::move(name)), overwrite_(overwrite) {}
    Output& Get() {
        if (!out_) {
            out_.emplace(name_, overwrite_, OutputKind::kText);  // transcribe, translate, revcomp: text
        }
        return *out_;
    }

private:
    std::string name_;
    bool overwrite_;
    std::optional<Output> out_;
};

// Runs `work` on each input in turn, all into one output, turning a read
// failure into the message and exit status of any other file error. The
// first input that fails ends the run, and an output file is then not put
// in place.
template <typename Work>
int RunOnInputs(const Invocation& invocation, Work work) {
    const std::vector<std::string> inputs = InputsOf(invocation);
    std::string current = inputs.front();
    try {
        const std::string outputName = invocation.Value("output").value_or(kStandardStream);
        const HeldInputs held(inputs);
        held.RefuseOutput(outputName);
        SharedOutput out(outputName, invocation.Flag("force"));
        for (const std::string& input : inputs) {
            current = input;
            work(input, out);
        }
        out.Get().Commit();
        return kExitSuccess;
    } catch (const tools::SequenceReadError& error) {
        ReportFileError(FileError(error.Source(), error.Reason()));
    } catch (const FileError& error) {
        ReportFileError(error);
    } catch (const std::bad_alloc&) {
        ReportFileError(OutOfMemory(current == kStandardStream ? kStandardInputName : current));
    }
    return kExitFileError;
}

// Runs `work` on a reader of `input` with the progress bar of that input.
template <typename Work>
void WithReader(const std::string& input, tools::SequenceFormat format, SharedOutput& out, Work work) {
    tools::SequenceReader reader(input, format);
    Output& output = out.Get();
    // A gzip input's size says nothing of the bytes it holds.
    const std::optional<std::uint64_t> total = reader.Size() && !reader.Compressed() ? reader.Size() : std::nullopt;
    Progress bar(reader.SourceName(), total);
    ReadProgress progress{bar};
    work(reader, output, progress);
}

// Runs `work` on one input and output, turning a read failure into the
// message and exit status of any other file error.
template <typename Work>
bool RunOnFile(const std::string& inputName, const std::string& outputName, bool overwrite,
               tools::SequenceFormat format, Work work, OutputKind kind = OutputKind::kText) {
    try {
        const HeldInputs held({inputName});
        held.RefuseOutput(outputName);
        tools::SequenceReader reader(inputName, format);
        Output out(outputName, overwrite, kind);
        {
            // A gzip input's size says nothing of the bytes it holds.
            const std::optional<std::uint64_t> total =
                reader.Size() && !reader.Compressed() ? reader.Size() : std::nullopt;
            Progress bar(reader.SourceName(), total);
            ReadProgress progress{bar};
            DropForeignLetterWarning();
            work(reader, out, progress);
        }
        out.Commit();
        ShowForeignLetterWarning();
        return true;
    } catch (const tools::SequenceReadError& error) {
        ReportFileError(FileError(error.Source(), error.Reason()));
    } catch (const FileError& error) {
        ReportFileError(error);
    } catch (const std::bad_alloc&) {
        ReportFileError(OutOfMemory(inputName == kStandardStream ? kStandardInputName : inputName));
    }
    return false;
}

// Without --format a DNA text gives the window's output, and a FASTA or
// FASTQ file its records: a DNA text never starts with '>' or '@'. A
// regular file whose first bytes show a DNA text (or anything else that is
// neither records nor gzip) goes the window's way straight from the file;
// any other input goes through the reader, which makes the same choice.
bool ReadAsTheWindowDoes(const std::string& input, const Invocation& invocation) {
    if (const std::optional<std::string> name = invocation.Value("format")) {
        return *name == "raw";
    }
    const bool standardInput = input == kStandardStream;
    const std::string shown = standardInput ? kStandardInputName : input;
    const int fd = standardInput ? STDIN_FILENO : files::OpenFile(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FailWithErrno(shown, errno);
    }
    struct FdCloser {
        int fd;
        bool owned;
        ~FdCloser() {
            if (owned) {
                ::close(fd);
            }
        }
    } closer{fd, !standardInput};
    struct stat info {};
    if (files::Status(fd, &info) != 0) {
        FailWithErrno(shown, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return false;  // a pipe is read once: the reader decides as it reads
    }
    const off_t at = standardInput ? ::lseek(fd, 0, SEEK_CUR) : 0;
    // As many first bytes as the reader looks at, so that a file and a pipe
    // of the same bytes are read alike.
    std::string start(tools::kFormatWindow, '\0');
    std::size_t have = 0;
    while (at >= 0 && have < start.size()) {
        const ssize_t got = sys::Pread(fd, start.data() + have, start.size() - have, at + static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            FailWithErrno(shown, errno);
        }
        if (got == 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    start.resize(have);
    return !tools::StartsLikeRecordsOrGzip(start);
}

// The letters of every record, one after the other, as the engines read
// them: each read fills its block unless the last record ends first. A
// --strict position counts from each record's first letter.
class AllRecordLetters : public engine::Source {
public:
    AllRecordLetters(tools::SequenceReader& reader, bool strict, ReadProgress& progress)
        : reader_(reader), strict_(strict), progress_(progress) {}

    std::size_t Read(char* destination, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            if (!record_ && !NextRecord()) {
                break;
            }
            const std::size_t got = record_->Read(destination + done, count - done);
            if (got == 0) {
                record_.reset();
            }
            done += got;
        }
        return done;
    }

private:
    bool NextRecord() {
        if (!reader_.NextRecord()) {
            return false;
        }
        record_.emplace(reader_, strict_, progress_);
        return true;
    }

    tools::SequenceReader& reader_;
    bool strict_;
    ReadProgress& progress_;
    std::optional<ProgressLetters> record_;
};

class EngineOutput : public engine::Sink {
public:
    explicit EngineOutput(Output& out) : out_(out) {}
    void Write(const char* data, std::size_t count) override { out_.Write(data, count); }

private:
    Output& out_;
};

// decode of records: the concatenated letters of all records, through the
// decode engine (a short last group reads NUL characters beyond the end).
void DecodeRecords(tools::SequenceReader& reader, Output& out, ReadProgress& progress, bool strict,
                   unsigned threads) {
    AllRecordLetters letters(reader, strict, progress);
    ForeignLetterCount counted(letters);
    EngineOutput bytes(out);
    engine::Decode(counted, bytes, [](std::uint64_t) {}, {.threads = threads});
    WarnOfForeignLetters(reader.SourceName(), counted.Foreign());
}

// translate of raw input with no option but --strict: the window's labels,
// the last codon read past the end as NUL characters, through the
// translation engine.
void TranslateToLabels(tools::SequenceReader& reader, Output& out, ReadProgress& progress, bool strict,
                       unsigned threads) {
    AllRecordLetters letters(reader, strict, progress);
    EngineOutput labels(out);
    engine::Translate(letters, labels, [](std::uint64_t) {}, {.threads = threads});
    out.Put('\n');
}

std::size_t WidthOf(const Invocation& invocation) {
    return static_cast<std::size_t>(invocation.Integer("width", kDefaultWidth));
}

// The items of a comma list, empty ones included ("1," holds "1" and "").
std::vector<std::string> CommaItems(const std::string& value) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1) {
        items.push_back(value.substr(start, comma - start));
    }
    items.push_back(value.substr(start));
    return items;
}

// The frames asked for, in the order given (each --frame a comma list, as
// seqkit takes it): "6" is all six, in seqkit's order.
std::vector<int> FramesOf(const Invocation& invocation) {
    std::vector<int> frames;
    for (const std::string& value : invocation.Values("frame")) {
        for (const std::string& item : CommaItems(value)) {
            if (item == "6") {
                return {1, 2, 3, -1, -2, -3};
            }
            const int frame = std::stoi(item);
            if (std::find(frames.begin(), frames.end(), frame) == frames.end()) {
                frames.push_back(frame);
            }
        }
    }
    return frames.empty() ? std::vector<int>{1} : frames;
}

bool AnyGiven(const Invocation& invocation, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (invocation.given.find(name) != invocation.given.end()) {
            return true;
        }
    }
    return false;
}

// A transcript written as the window writes one into a new file: the
// positions passed over before a later letter become zero bytes.
class NewTranscript : public engine::TranscriptSink {
public:
    explicit NewTranscript(Output& out) : out_(out) {}
    void Skip(std::uint64_t count) override { out_.WriteZeros(count); }
    void Put(char* letters, std::size_t count) override { out_.Write(letters, count); }

private:
    Output& out_;
};

// transcribe and revcomp: the reader's records, each through a `Writer`
// made with `setting`, to the output. FASTQ stays FASTQ, its quality handed
// to the writer after the letters.
template <typename Writer, typename Setting>
void WriteEachRecord(tools::SequenceReader& reader, Output& out, ReadProgress& progress, bool strict,
                     std::size_t width, Setting setting) {
    OutputSink sink(out);
    tools::RecordWriter writer(sink, tools::LayoutFor(reader.Format()), width);
    writer.FollowFormatOf(reader);
    Writer records(setting, writer);
    const bool withQuality = reader.Format() == tools::SequenceFormat::Fastq;
    reader.KeepQuality(withQuality);
    QualityOf quality(reader);
    while (reader.NextRecord()) {
        ProgressLetters letters(reader, strict, progress);
        records.Write(reader.Name(), letters, withQuality ? &quality : nullptr);
    }
}

// A record held whole (revcomp, several frames): in memory up to the limit
// main() settled, past it in a spill file.
tools::SpoolOptions SpoolOptionsOf(const Invocation& invocation) {
    tools::SpoolOptions spool;
    if (invocation.recordMemory > 0) {
        spool.memoryLimit = invocation.recordMemory;
    }
    spool.spill = invocation.spill;
    return spool;
}

// translate in seqkit's form: each record in every frame asked for.
void TranslateRecords(tools::SequenceReader& reader, Output& out, ReadProgress& progress,
                      const tools::TranslationOptions& options, const std::vector<int>& frames, std::size_t width,
                      bool strict, bool anyLetters, const tools::SpoolOptions& spool) {
    OutputSink sink(out);
    // Raw input has no name: each translation is a line of its own.
    // A protein has no quality: FASTQ gives FASTA, as in seqkit.
    tools::RecordLayout layout = tools::LayoutFor(reader.Format());
    if (layout == tools::RecordLayout::Bare) {
        layout = tools::RecordLayout::Line;
    } else if (layout == tools::RecordLayout::Fastq) {
        layout = tools::RecordLayout::Fasta;
    }
    tools::RecordWriter writer(sink, layout, tools::WholeCodeWidth(width, options.lettersPerAmino));
    tools::RecordTranslator translator(options, frames, writer, spool);
    while (reader.NextRecord()) {
        ProgressLetters letters(reader, strict, progress);
        if (anyLetters) {
            translator.Translate(reader.Name(), letters);
        } else {
            tools::NucleotideLetters checked(letters, reader);
            translator.Translate(reader.Name(), checked);
        }
    }
}

}  // namespace

int RunSequenceDecode(const Invocation& invocation) {
    const bool strict = invocation.Flag("strict");
    if (!RecordsAsked(invocation) && !strict) {
        return RunDecode(invocation);
    }
    const tools::SequenceFormat format = FormatOf(invocation, tools::SequenceFormat::Raw);
    const std::optional<std::string> output = invocation.Value("output");
    bool allDone = true;
    for (const std::string& file : invocation.operands) {
        try {
            const std::string outputName = output ? *output : RestoredNameOf(file);
            allDone &= RunOnFile(file, outputName, invocation.Flag("force"), format,
                                 [strict, &invocation](tools::SequenceReader& reader, Output& out,
                                                       ReadProgress& progress) {
                                     DecodeRecords(reader, out, progress, strict, invocation.threads);
                                 }, OutputKind::kBytes);
        } catch (const FileError& error) {
            ReportFileError(error);
            allDone = false;
        }
    }
    return allDone ? kExitSuccess : kExitFileError;
}

// Without --format and an option of records, transcribe gives the window's
// bytes for a DNA text, and the records of a FASTA or FASTQ file; with one,
// it reads as --format auto does.
int RunSequenceTranscribe(const Invocation& invocation) {
    const bool recordsForm = RecordsAsked(invocation) || AnyGiven(invocation, {"coding", "width"});
    const bool strict = invocation.Flag("strict");
    const tools::Transcription kind =
        invocation.Flag("coding") ? tools::Transcription::Coding : tools::Transcription::Template;
    const std::size_t width = WidthOf(invocation);
    const tools::SequenceFormat format =
        FormatOf(invocation, recordsForm ? tools::SequenceFormat::Auto : tools::SequenceFormat::RecordsOrRaw);
    return RunOnInputs(invocation, [&](const std::string& input, SharedOutput& out) {
        if (!recordsForm && !strict && ReadAsTheWindowDoes(input, invocation)) {
            Input in(input);
            Output& output = out.Get();
            Progress progress(in.Name(), in.Size());
            TranscribeStream(in, output, progress, invocation.threads);
            return;
        }
        WithReader(input, format, out, [&](tools::SequenceReader& reader, Output& output, ReadProgress& progress) {
            if (!recordsForm && reader.Format() == tools::SequenceFormat::Raw) {
                AllRecordLetters letters(reader, strict, progress);
                NewTranscript transcript(output);
                engine::Transcribe(letters, transcript, [](std::uint64_t) {}, {.threads = invocation.threads});
                return;
            }
            WriteEachRecord<tools::TranscriptionWriter>(reader, output, progress, strict, width, kind);
        });
    });
}

// As transcribe: the window's labels for a DNA text, seqkit's form for
// records and whenever an option of records or translation is given.
int RunSequenceTranslate(const Invocation& invocation) {
    const bool peerForm =
        RecordsAsked(invocation) || AnyGiven(invocation, {"frame", "table", "letters", "to-stop", "trim", "width",
                                                          "init-codon-as-M", "any-letters"});
    const bool strict = invocation.Flag("strict");
    const tools::SequenceFormat format =
        FormatOf(invocation, peerForm ? tools::SequenceFormat::Auto : tools::SequenceFormat::RecordsOrRaw);
    tools::TranslationOptions options;
    options.code = tools::FindGeneticCode(static_cast<int>(invocation.Integer("table", 1)));
    options.lettersPerAmino = invocation.Value("letters") == "3" ? 3 : 1;
    options.toStop = invocation.Flag("to-stop");
    options.trim = invocation.Flag("trim");
    options.initialCodonAsM = invocation.Flag("init-codon-as-M");
    const bool anyLetters = invocation.Flag("any-letters");
    const std::vector<int> frames = FramesOf(invocation);
    const std::size_t width = WidthOf(invocation);
    return RunOnInputs(invocation, [&](const std::string& input, SharedOutput& out) {
        if (!peerForm && !strict && ReadAsTheWindowDoes(input, invocation)) {
            Input in(input);
            Output& output = out.Get();
            Progress progress(in.Name(), in.Size());
            TranslateStream(in, output, progress, invocation.threads);
            return;
        }
        WithReader(input, format, out, [&](tools::SequenceReader& reader, Output& output, ReadProgress& progress) {
            if (!peerForm && reader.Format() == tools::SequenceFormat::Raw) {
                TranslateToLabels(reader, output, progress, strict, invocation.threads);
                return;
            }
            TranslateRecords(reader, output, progress, options, frames, width, strict, anyLetters,
                             SpoolOptionsOf(invocation));
        });
    });
}

int RunRevcomp(const Invocation& invocation) {
    const tools::ReverseComplementOptions acid{
        invocation.Flag("rna") ? tools::NucleicAcid::Rna : tools::NucleicAcid::Dna, SpoolOptionsOf(invocation)};
    const bool strict = invocation.Flag("strict");
    const std::size_t width = WidthOf(invocation);
    const tools::SequenceFormat format = FormatOf(invocation, tools::SequenceFormat::Auto);
    return RunOnInputs(invocation, [&](const std::string& input, SharedOutput& out) {
        WithReader(input, format, out, [&](tools::SequenceReader& reader, Output& output, ReadProgress& progress) {
            WriteEachRecord<tools::ReverseComplementWriter>(reader, output, progress, strict, width, acid);
        });
    });
}

// As spectrum does, on the letters of the records: the chart file is made
// ready before the counting and put in place before the counts are printed.
int RunSequenceSpectrum(const Invocation& invocation) {
    if (!RecordsAsked(invocation)) {
        return RunSpectrum(invocation);
    }
    try {
        const HeldInputs held({invocation.operands.front()});
        held.RefuseOutput(kStandardStream);
        tools::SequenceReader reader(invocation.operands.front(), FormatOf(invocation, tools::SequenceFormat::Raw));
        std::optional<Output> chart;
        if (const std::optional<std::string> chartName = invocation.Value("png")) {
            held.RefuseOutput(*chartName);
            chart.emplace(*chartName, invocation.Flag("force"));
        }
        std::array<std::int64_t, 256> counts{};
        std::int64_t length = 0;
        {
            Progress bar(reader.SourceName(), reader.Compressed() ? std::nullopt : reader.Size());
            ReadProgress progress{bar};
            std::vector<char> letters(1 << 20);
            while (reader.NextRecord()) {
                ProgressLetters source(reader, false, progress);
                for (std::size_t got; (got = source.Read(letters.data(), letters.size())) > 0;) {
                    kernels::CountBytes(reinterpret_cast<const std::uint8_t*>(letters.data()), got, counts.data());
                    length += static_cast<std::int64_t>(got);
                }
            }
        }
        if (chart) {
            ChartImage image;
            tools::DrawChart(counts, length, image);
            chart->Write(EncodePng(image));
            chart->Commit();
        }
        Output out(kStandardStream, false);
        for (int value = 0; value < 256; ++value) {
            char line[64];
            const int size = std::snprintf(line, sizeof line, "%d\t%" PRId64 "\t%" PRId64 "\n", value, counts[value],
                                           tools::BarHeight(counts[value], length));
            out.Write(line, static_cast<std::size_t>(size));
        }
        out.Commit();
        return kExitSuccess;
    } catch (const tools::SequenceReadError& error) {
        ReportFileError(FileError(error.Source(), error.Reason()));
    } catch (const FileError& error) {
        ReportFileError(error);
    } catch (const std::bad_alloc&) {
        const std::string& operand = invocation.operands.front();
        ReportFileError(OutOfMemory(operand == kStandardStream ? kStandardInputName : operand));
    }
    return kExitFileError;
}

void CheckTranslateOptions(const Invocation& invocation) {
    const std::optional<std::int64_t> table = invocation.Integer("table");
    const tools::GeneticCode* code = tools::FindGeneticCode(static_cast<int>(table.value_or(1)));
    if (code == nullptr) {
        throw UsageError("translate: there is no genetic code " + std::to_string(*table) +
                         " (NCBI defines 1 to 6, 9 to 16 and 21 to 33)");
    }
    for (const std::string& value : invocation.Values("frame")) {
        for (const std::string& item : CommaItems(value)) {
            constexpr std::string_view kFrames[] = {"1", "2", "3", "-1", "-2", "-3", "6"};
            if (std::find(std::begin(kFrames), std::end(kFrames), item) == std::end(kFrames)) {
                throw UsageError("translate: --frame takes 1, 2, 3, -1, -2, -3 or 6, or a comma list of them, not '" +
                                 value + "'");
            }
        }
    }
    if (invocation.Flag("to-stop") && tools::HasStopsThatAlsoCode(*code)) {
        throw UsageError("translate: --to-stop cannot be used with table " + std::to_string(code->id) +
                         ": its stop codons also code for amino acids, so no stop is sure (Biopython refuses "
                         "this too)");
    }
}

}  // namespace quenlix::cli
