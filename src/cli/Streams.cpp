/*
 * Runs each command's engine call over a command line input and output: small adapters present
 * them as the engine's sources and sinks, and a callback passes byte counts on to the progress
 * display. The adapters borrow what they wrap and last for one call. Decoding also counts foreign
 * letters and leaves a warning in a string that this file's functions share, where it stays until
 * it is shown, dropped or replaced by a later decode.
 */
#include "cli/Streams.h"

#include <cinttypes>
#include <cstdio>

#include "cli/Errors.h"
#include "cli/ForeignLetters.h"
#include "cli/Progress.h"
#include "engine/Engines.h"
#include "platform/Names.h"

namespace quenlix::cli {

namespace {

class InputSource : public engine::Source {
public:
    explicit InputSource(Input& in) : in_(in) {}
    std::size_t Read(char* destination, std::size_t count) override { return in_.Read(destination, count); }
    std::optional<std::uint64_t> BytesAhead() override { return in_.BytesAhead(); }
    std::size_t ReadAhead(char* destination, std::size_t count, std::uint64_t offset) override {
        return in_.ReadAhead(destination, count, offset);
    }
    void Advance(std::uint64_t count, bool ended) override { in_.Advance(count, ended); }

private:
    Input& in_;
};

class OutputSink : public engine::Sink {
public:
    explicit OutputSink(Output& out) : out_(out) {}
    void Write(const char* data, std::size_t count) override { out_.Write(data, count); }

private:
    Output& out_;
};

// A transcript into a new file: the positions passed over before a later
// letter become zero bytes.
class NewTranscriptSink : public engine::TranscriptSink {
public:
    explicit NewTranscriptSink(Output& out) : out_(out) {}
    void Skip(std::uint64_t count) override { out_.WriteZeros(count); }
    void Put(char* letters, std::size_t count) override { out_.Write(letters, count); }

private:
    Output& out_;
};

engine::Progress Advancing(Progress& progress) {
    // The callable keeps a reference, so the Progress must outlive the engine call it is handed
    // to.
    return [&progress](std::uint64_t bytes) { progress.Advance(bytes); };
}

}  // namespace

void EncodeStream(Input& in, Output& out, Progress& progress, unsigned threads) {
    InputSource bytes(in);
    OutputSink letters(out);
    engine::Encode(bytes, letters, Advancing(progress), {.threads = threads});
}

namespace {
std::string pendingWarning;
}  // namespace

void WarnOfForeignLetters(const std::string& name, std::uint64_t foreign) {
    // Clearing first means that a decode without foreign letters also removes the warning an
    // earlier one left.
    pendingWarning.clear();
    if (foreign == 0) return;
    // Room for the longest case: 20 digits, a space, "bytes are" and the closing NUL take 31
    // characters.
    char count[64];
    std::snprintf(count, sizeof count, "%" PRIu64 " %s", foreign, foreign == 1 ? "byte is" : "bytes are");
    pendingWarning = "quenlix-cli: " + DisplayName(name) + ": warning: " + count +
                     " not G, A, T or C; decoded as they stand (--strict refuses them)\n";
}

void ShowForeignLetterWarning() {
    if (pendingWarning.empty()) return;
    Progress::EraseActiveBar();
    std::fputs(pendingWarning.c_str(), stderr);
    pendingWarning.clear();
}

void DropForeignLetterWarning() {
    pendingWarning.clear();
}

void DecodeStream(Input& in, Output& out, Progress& progress, unsigned threads) {
    InputSource letters(in);
    // Sits between the input and the engine, so the letters are counted as the engine reads them,
    // without a second pass.
    ForeignLetterCount counted(letters);
    OutputSink bytes(out);
    engine::Decode(counted, bytes, Advancing(progress), {.threads = threads});
    // The count is complete only once Decode has returned; if Decode throws, pendingWarning keeps
    // its earlier content.
    WarnOfForeignLetters(in.Name(), counted.Foreign());
}

void TranscribeStream(Input& in, Output& out, Progress& progress, unsigned threads) {
    InputSource dna(in);
    NewTranscriptSink rna(out);
    engine::Transcribe(dna, rna, Advancing(progress), {.threads = threads});
}

void TranslateStream(Input& in, Output& out, Progress& progress, unsigned threads) {
    InputSource dna(in);
    OutputSink labels(out);
    engine::Translate(dna, labels, Advancing(progress), {.threads = threads});
    // Runs for an empty input too, so the output still ends its line.
    out.Put('\n');
}

ByteCounts CountStream(Input& in, Progress& progress, unsigned threads) {
    InputSource bytes(in);
    const engine::ByteCounts counted = engine::CountBytes(bytes, Advancing(progress), {.threads = threads});
    // The engine's ByteCounts is a separate type from this namespace's, so the fields are carried
    // over one by one.
    ByteCounts result;
    result.counts = counted.counts;
    result.length = counted.length;
    return result;
}

}  // namespace quenlix::cli
