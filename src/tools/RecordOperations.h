#pragma once
// The sequence tools on records: translation in any of the six frames after
// any genetic code, reverse complement, and the two transcriptions, each
// writing one output record per input record (one per frame).

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Stream.h"
#include "tools/CodonTranslator.h"
#include "tools/RecordSpool.h"
#include "tools/SequenceReader.h"

namespace quenlix::tools {

// Output goes to an engine sink, as the window's and the command line's
// engines write theirs.
using TextSink = engine::Sink;

// How an output record is laid out: FASTA (">name", the letters wrapped at
// `width`, 0 for one line), FASTQ ("@name", the letters, "+", the quality,
// each on one line), the letters on one line of their own (input of one
// sequence a line), or the letters alone (raw input).
enum class RecordLayout { Fasta, Fastq, Line, Bare };

// The layout of the output for records read in `format`.
RecordLayout LayoutFor(SequenceFormat format);

class RecordWriter {
public:
    RecordWriter(TextSink& sink, RecordLayout layout, std::size_t width)
        : sink_(sink), layout_(layout), width_(layout == RecordLayout::Fasta ? width : 0) {}

    // Auto tells lines from raw only once the first line has been read:
    // a writer that follows the reader takes its layout from the reader's
    // format as each record ends (both write no header, and differ only
    // in the line end after the letters).
    void FollowFormatOf(const SequenceReader& reader) { follow_ = &reader; }

    void Begin(std::string_view name);
    void Letters(const char* letters, std::size_t count);
    // FASTQ: the letters given after this are the quality.
    void BeginQuality();
    void End();
    RecordLayout Layout() const { return layout_; }

private:
    TextSink& sink_;
    const SequenceReader* follow_ = nullptr;
    RecordLayout layout_;
    std::size_t width_;
    std::size_t column_ = 0;
};

// The name seqkit gives frame `frame` of a record: its id (up to the first
// space or tab, seqkit's rule for an id) with "_frame=F", a space, then the
// rest of the header.
std::string FrameName(std::string_view name, int frame);

struct TranslationOptions {
    const GeneticCode* code = nullptr;
    int lettersPerAmino = 1;  // 1: one-letter codes, 3: "Met", "Ala", ..., "Ter"
    bool toStop = false;      // end each translation before its first stop
    bool trim = false;        // drop '*' and 'X' from each translation's end
    bool initialCodonAsM = false;  // a start codon of the code that opens a frame gives 'M'
};

// The width of lines of three-letter codes: whole codes only, at least one.
std::size_t WholeCodeWidth(std::size_t width, int lettersPerAmino);

// The letters of the reader's current record as `source` gives them,
// refused (SequenceReadError) at the first block that holds a byte that is
// no nucleotide code: an IUPAC code in either case, U, or the gap '-'.
// The message names the record, the first such letters and where the first
// one stands, so that a protein given to translate is told, not turned into
// runs of X.
class NucleotideLetters : public LetterSource {
public:
    NucleotideLetters(LetterSource& source, const SequenceReader& reader) : source_(source), reader_(reader) {}
    std::size_t Read(char* destination, std::size_t capacity) override;

private:
    [[noreturn]] void Refuse(const char* letters, std::size_t count, std::size_t first) const;

    LetterSource& source_;
    const SequenceReader& reader_;
    std::uint64_t position_ = 0;  // letters handed over so far
};

// The frames: 1, 2, 3 start at the record's first, second, third letter;
// -1, -2, -3 at the first, second, third letter of its reverse complement.
// A codon cut short by the record's end is not translated.
class RecordTranslator {
public:
    // A record read in several frames is spooled under `spool`.
    RecordTranslator(const TranslationOptions& options, std::vector<int> frames, RecordWriter& writer,
                     const SpoolOptions& spool = {});

    // Translates the reader's current record in every frame; letters come
    // through `letters`, which reads that record.
    void Translate(const std::string& name, LetterSource& letters);

private:
    void TranslateFrame(LetterSource& source, int offset);
    void Emit(const char* aminos, std::size_t count);
    void WriteAminos(const char* aminos, std::size_t count);

    TranslationOptions options_;
    CodonTranslator translator_;
    std::vector<int> frames_;
    RecordWriter& writer_;
    RecordSpool spool_;
    std::vector<char> letters_;  // a block of letters, and the codon carried over
    std::vector<char> aminos_;
    bool stopped_ = false;
    bool atFirstCodon_ = false;
    std::string pendingTail_;  // '*' and 'X' held back while trimming
    std::string threeLetters_;
};

// Writes the reverse complement of each record it is given; in the FASTQ
// layout also the quality, reversed, which `quality` gives after the letters.
struct ReverseComplementOptions {
    NucleicAcid acid = NucleicAcid::Dna;
    SpoolOptions spool;  // how much of a record is held in memory, and where the rest goes
};

class ReverseComplementWriter {
public:
    ReverseComplementWriter(const ReverseComplementOptions& options, RecordWriter& writer);
    void Write(const std::string& name, LetterSource& letters, LetterSource* quality = nullptr);

private:
    NucleicAcid acid_;
    RecordWriter& writer_;
    RecordSpool spool_;
    RecordSpool qualitySpool_;
    std::vector<char> block_;
};

enum class Transcription {
    Template,  // each of A, T, C, G (upper case) to its RNA complement U, A, G, C
    Coding,    // T to U and t to u, as Biopython's transcribe
};

// Writes the transcription of each record it is given; every byte that the
// kind does not name is written as it is. In the FASTQ layout the quality,
// which `quality` gives after the letters, follows unchanged.
class TranscriptionWriter {
public:
    TranscriptionWriter(Transcription kind, RecordWriter& writer);
    void Write(const std::string& name, LetterSource& letters, LetterSource* quality = nullptr);

private:
    std::array<char, 256> table_{};
    RecordWriter& writer_;
    std::vector<char> block_;
};

}  // namespace quenlix::tools
