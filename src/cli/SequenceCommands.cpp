#include "cli/SequenceCommands.h"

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
#include "cli/Input.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/SpectrumChart.h"
#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"
#include "engine/Engines.h"
#include "kernels/KernelSet.h"
#include "tools/ByteSpectrum.h"
#include "tools/RecordOperations.h"
#include "letters/SequenceCode.h"
#include "tools/SequenceReader.h"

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

// Runs `work` on one input and output, turning a read failure into the
// message and exit status of any other file error.
template <typename Work>
bool RunOnFile(const std::string& inputName, const std::string& outputName, bool overwrite,
               tools::SequenceFormat format, Work work, OutputKind kind = OutputKind::kText) {
    try {
        tools::SequenceReader reader(inputName, format);
        Output out(outputName, overwrite, kind);
        {
            // A gzip input's size says nothing of the bytes it holds.
            const std::optional<std::uint64_t> total =
                reader.Size() && !reader.Compressed() ? reader.Size() : std::nullopt;
            Progress bar(reader.SourceName(), total);
            ReadProgress progress{bar};
            work(reader, out, progress);
        }
        out.Commit();
        return true;
    } catch (const tools::SequenceReadError& error) {
        ReportFileError(FileError(error.Source(), error.Reason()));
    } catch (const FileError& error) {
        ReportFileError(error);
    }
    return false;
}

std::string OutputOf(const Invocation& invocation) {
    return invocation.Value("output").value_or(kStandardStream);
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
void TranslateToLabels(tools::SequenceReader& reader, Output& out, ReadProgress& progress, unsigned threads) {
    AllRecordLetters letters(reader, true, progress);
    EngineOutput labels(out);
    engine::Translate(letters, labels, [](std::uint64_t) {}, {.threads = threads});
    out.Put('\n');
}

std::size_t WidthOf(const Invocation& invocation) {
    return static_cast<std::size_t>(invocation.Integer("width", kDefaultWidth));
}

// The frames asked for, in the order seqkit writes them: "6" is all six.
std::vector<int> FramesOf(const Invocation& invocation) {
    std::vector<int> frames;
    for (const std::string& value : invocation.Values("frame")) {
        if (value == "6") {
            frames = {1, 2, 3, -1, -2, -3};
            break;
        }
        const int frame = std::stoi(value);
        if (std::find(frames.begin(), frames.end(), frame) == frames.end()) {
            frames.push_back(frame);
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

// transcribe and revcomp: FILE's records, each through a `Writer` made with
// `setting`, to the output. FASTQ stays FASTQ, its quality handed to the
// writer after the letters.
template <typename Writer, typename Setting>
int WriteEachRecord(const Invocation& invocation, tools::SequenceFormat fallback, Setting setting) {
    const bool strict = invocation.Flag("strict");
    const std::size_t width = WidthOf(invocation);
    const bool done = RunOnFile(
        invocation.operands.front(), OutputOf(invocation), invocation.Flag("force"), FormatOf(invocation, fallback),
        [&](tools::SequenceReader& reader, Output& out, ReadProgress& progress) {
            OutputSink sink(out);
            tools::RecordWriter writer(sink, tools::LayoutFor(reader.Format()), width);
            Writer records(setting, writer);
            const bool withQuality = reader.Format() == tools::SequenceFormat::Fastq;
            reader.KeepQuality(withQuality);
            QualityOf quality(reader);
            while (reader.NextRecord()) {
                ProgressLetters letters(reader, strict, progress);
                records.Write(reader.Name(), letters, withQuality ? &quality : nullptr);
            }
        });
    return done ? kExitSuccess : kExitFileError;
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

int RunSequenceTranscribe(const Invocation& invocation) {
    if (!RecordsAsked(invocation) && !AnyGiven(invocation, {"strict", "coding", "width"})) {
        return RunTranscribe(invocation);
    }
    const tools::Transcription kind =
        invocation.Flag("coding") ? tools::Transcription::Coding : tools::Transcription::Template;
    return WriteEachRecord<tools::TranscriptionWriter>(invocation, tools::SequenceFormat::Raw, kind);
}

int RunSequenceTranslate(const Invocation& invocation) {
    const bool peerForm = RecordsAsked(invocation) ||
                          AnyGiven(invocation, {"frame", "table", "letters", "to-stop", "trim", "width"});
    const bool strict = invocation.Flag("strict");
    if (!peerForm && !strict) {
        return RunTranslate(invocation);
    }
    const tools::SequenceFormat format = FormatOf(invocation, tools::SequenceFormat::Raw);
    if (!peerForm) {
        const bool done = RunOnFile(invocation.operands.front(), OutputOf(invocation), invocation.Flag("force"),
                                    format, [&](tools::SequenceReader& reader, Output& out, ReadProgress& progress) {
                                        TranslateToLabels(reader, out, progress, invocation.threads);
                                    });
        return done ? kExitSuccess : kExitFileError;
    }
    tools::TranslationOptions options;
    options.code = tools::FindGeneticCode(static_cast<int>(invocation.Integer("table", 1)));
    options.lettersPerAmino = invocation.Value("letters") == "3" ? 3 : 1;
    options.toStop = invocation.Flag("to-stop");
    options.trim = invocation.Flag("trim");
    const std::vector<int> frames = FramesOf(invocation);
    const std::size_t width = WidthOf(invocation);
    const bool done = RunOnFile(
        invocation.operands.front(), OutputOf(invocation), invocation.Flag("force"), format,
        [&](tools::SequenceReader& reader, Output& out, ReadProgress& progress) {
            OutputSink sink(out);
            // Raw input has no name: each translation is a line of its own.
            // A protein has no quality: FASTQ gives FASTA, as in seqkit.
            tools::RecordLayout layout = tools::LayoutFor(reader.Format());
            if (layout == tools::RecordLayout::Bare) {
                layout = tools::RecordLayout::Line;
            } else if (layout == tools::RecordLayout::Fastq) {
                layout = tools::RecordLayout::Fasta;
            }
            tools::RecordWriter writer(sink, layout, width);
            tools::RecordTranslator translator(options, frames, writer);
            while (reader.NextRecord()) {
                ProgressLetters letters(reader, strict, progress);
                translator.Translate(reader.Name(), letters);
            }
        });
    return done ? kExitSuccess : kExitFileError;
}

int RunRevcomp(const Invocation& invocation) {
    const tools::NucleicAcid acid = invocation.Flag("rna") ? tools::NucleicAcid::Rna : tools::NucleicAcid::Dna;
    return WriteEachRecord<tools::ReverseComplementWriter>(invocation, tools::SequenceFormat::Auto, acid);
}

// As spectrum does, on the letters of the records: the chart file is made
// ready before the counting and put in place before the counts are printed.
int RunSequenceSpectrum(const Invocation& invocation) {
    if (!RecordsAsked(invocation)) {
        return RunSpectrum(invocation);
    }
    try {
        tools::SequenceReader reader(invocation.operands.front(), FormatOf(invocation, tools::SequenceFormat::Raw));
        std::optional<Output> chart;
        if (const std::optional<std::string> chartName = invocation.Value("png")) {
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
    }
    return kExitFileError;
}

void CheckTranslateOptions(const Invocation& invocation) {
    const std::optional<std::int64_t> table = invocation.Integer("table");
    if (table && tools::FindGeneticCode(static_cast<int>(*table)) == nullptr) {
        throw UsageError("translate: there is no genetic code " + std::to_string(*table) +
                         " (NCBI defines 1 to 6, 9 to 16 and 21 to 33)");
    }
}

}  // namespace quenlix::cli
