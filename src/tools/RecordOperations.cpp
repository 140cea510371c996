/*
 * Writes sequence records translated, reverse-complemented or transcribed. Each operation pulls
 * letters from a source in blocks and pushes its result through a RecordWriter, which adds the
 * header, the line breaks and the record's end, so it has to be called in the order begin,
 * letters, perhaps quality, end. What can be done in reading order is streamed; what needs the
 * letters backwards or more than once is loaded into a spool first. Block edges must not show in
 * the output, so unfinished lines, cut codons and held-back tails are carried from one block to
 * the next.
 */
#include "tools/RecordOperations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/Names.h"

namespace quenlix::tools {

namespace {

// 786432 letters, or 262144 codons. As a multiple of three, a full block read from a codon's start
// leaves no letters over.
constexpr std::size_t kLetterBlock = 3 << 18;  // whole codons

}  // namespace

RecordLayout LayoutFor(SequenceFormat format) {
    switch (format) {
    case SequenceFormat::Raw:
        return RecordLayout::Bare;
    case SequenceFormat::Lines:
        return RecordLayout::Line;
    case SequenceFormat::Fastq:
        return RecordLayout::Fastq;
    default:
        return RecordLayout::Fasta;
    }
}

// The column starts again at 0, so a record's line breaks do not depend on the record before it.
// The layouts without headers drop the name.
void RecordWriter::Begin(std::string_view name) {
    column_ = 0;
    if (layout_ == RecordLayout::Fasta || layout_ == RecordLayout::Fastq) {
        sink_.Write(layout_ == RecordLayout::Fasta ? ">" : "@", 1);
        sink_.Write(name.data(), name.size());
        sink_.Write("\n", 1);
    }
}

void RecordWriter::BeginQuality() {
    sink_.Write("\n+\n", 3);
}

void RecordWriter::Letters(const char* letters, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (width_ == 0) {
        sink_.Write(letters, count);
        return;
    }
    // A line is ended only when more letters follow, so a record of whole
    // lines ends without an empty line.
    while (count > 0) {
        // The column outlives the call, so the breaks fall in the same places however the letters
        // are split into calls. At width 60, 120 letters give one break, after the 60th; the break
        // after the 120th is left to End.
        if (column_ == width_) {
            sink_.Write("\n", 1);
            column_ = 0;
        }
        const std::size_t taken = std::min(count, width_ - column_);
        sink_.Write(letters, taken);
        letters += taken;
        count -= taken;
        column_ += taken;
    }
}

void RecordWriter::End() {
    // The layout is taken again from the reader's format as it stands now, at the record's end,
    // and this must come before the test below, which decides on the last newline by it.
    if (follow_ != nullptr && (layout_ == RecordLayout::Line || layout_ == RecordLayout::Bare)) {
        layout_ = LayoutFor(follow_->Format());
    }
    if (layout_ != RecordLayout::Bare) {
        sink_.Write("\n", 1);
    }
}

// seqkit's form, a space included when the header has no description:
// "seq1 test" gives "seq1_frame=1 test", "seq2" gives "seq2_frame=1 ". A
// header that starts with a space is all id, as seqkit takes it.
std::string FrameName(std::string_view name, int frame) {
    // A tab ends the id too, and the space written after the frame number takes its place.
    std::size_t space = name.find_first_of(" \t");
    if (space == 0) {
        space = std::string_view::npos;
    }
    std::string result(name.substr(0, space));
    result += "_frame=" + std::to_string(frame) + " ";
    if (space != std::string_view::npos) {
        result += name.substr(space + 1);
    }
    return result;
}

// Rounds the width down to whole codes, so that no three-letter code is split over two lines: 80
// becomes 78. A width of 2 would round to 0, which the writer takes as no wrapping at all, so the
// result is at least one code.
std::size_t WholeCodeWidth(std::size_t width, int lettersPerAmino) {
    const auto code = static_cast<std::size_t>(lettersPerAmino);
    if (width == 0 || code <= 1) {
        return width;
    }
    return std::max(code, width - width % code);
}

namespace {

// What translate takes as a letter of a nucleic acid.
constexpr std::array<bool, 256> kNucleotideCode = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = kBasesOfCode[byte] != 0;
    }
    // The gap stands for no base but occurs in aligned sequences, so it is let through here by
    // hand.
    table['-'] = true;
    return table;
}();

std::string ShownLetter(char letter) {
    const auto value = static_cast<unsigned char>(letter);
    char text[16];
    // A space is below this range and is shown as 0x20, since it could hardly be seen between
    // quotes.
    if (value >= 0x21 && value < 0x7F) {
        std::snprintf(text, sizeof text, "'%c'", letter);
    } else {
        std::snprintf(text, sizeof text, "0x%02X", value);
    }
    return text;
}

}  // namespace

std::size_t NucleotideLetters::Read(char* destination, std::size_t capacity) {
    const std::size_t got = source_.Read(destination, capacity);
    for (std::size_t i = 0; i < got; ++i) {
        if (!kNucleotideCode[static_cast<unsigned char>(destination[i])]) {
            // Refuse throws, so a block with a bad letter never reaches the caller. position_ must
            // still count only the blocks before this one, as Refuse adds the place within the
            // block to it.
            Refuse(destination, got, i);
        }
    }
    position_ += got;
    return got;
}

// Names up to five different letters, from the first on.
void NucleotideLetters::Refuse(const char* letters, std::size_t count, std::size_t first) const {
    std::string shown;
    std::array<bool, 256> named{};
    int kinds = 0;
    // Only the block at hand is searched, so different bad letters further on in the record are
    // not named.
    for (std::size_t i = first; i < count && kinds < 5; ++i) {
        const auto value = static_cast<unsigned char>(letters[i]);
        if (!kNucleotideCode[value] && !named[value]) {
            named[value] = true;
            shown += (kinds++ == 0 ? "" : ", ") + ShownLetter(letters[i]);
        }
    }
    // Counted from 1: with 1000 letters before the block and the first bad one at index 4, the
    // message says 1005.
    const std::string position = std::to_string(position_ + first + 1);
    const std::string where = reader_.Format() == SequenceFormat::Raw
                                  ? "byte " + position
                                  : "record " + QuotedName(reader_.Name()) + ", letter " + position;
    throw SequenceReadError(reader_.SourceName(),
                            where + ": " + shown + (kinds > 1 ? " are no nucleotide codes" : " is no nucleotide code") +
                                " (a protein?); --any-letters translates their codons as X");
}

// The code in the options must not be null, as it is dereferenced here. The two extra letters are
// room for the part of a codon carried over in front of a full block.
RecordTranslator::RecordTranslator(const TranslationOptions& options, std::vector<int> frames, RecordWriter& writer,
                                   const SpoolOptions& spool)
    : options_(options),
      translator_(*options.code),
      frames_(std::move(frames)),
      writer_(writer),
      spool_(spool),
      letters_(kLetterBlock + 2),
      aminos_(kLetterBlock / 3 + 1) {}

void RecordTranslator::Translate(const std::string& name, LetterSource& letters) {
    // A single forward frame can be translated straight from the source. Several frames need the
    // letters again for each, and a reverse frame starts at their end, so those go through the
    // spool.
    const bool onePass = frames_.size() == 1 && frames_.front() > 0;
    if (!onePass) {
        spool_.Load(letters);
    }
    for (const int frame : frames_) {
        writer_.Begin(frames_.size() > 1 ? FrameName(name, frame) : name);
        // These three belong to one frame; left as they were, a stop found in one frame would
        // silence the next.
        stopped_ = false;
        atFirstCodon_ = options_.initialCodonAsM;
        pendingTail_.clear();
        if (onePass) {
            // Frames 1 to 3 skip 0 to 2 letters, and frames -1 to -3 skip as many from the start
            // of the reverse complement.
            TranslateFrame(letters, frame - 1);
        } else if (frame > 0) {
            SpoolForward forward(spool_);
            TranslateFrame(forward, frame - 1);
        } else {
            SpoolReverseComplement reverse(spool_, NucleicAcid::Dna);
            TranslateFrame(reverse, -frame - 1);
        }
        writer_.End();
    }
}

// Reads whole blocks and carries the one or two letters of a codon that a
// block cuts into the next.
void RecordTranslator::TranslateFrame(LetterSource& source, int offset) {
    std::vector<char>& letters = letters_;
    std::vector<char>& aminos = aminos_;
    std::size_t carried = 0;
    std::size_t toSkip = static_cast<std::size_t>(offset);
    for (;;) {
        std::size_t got = source.Read(letters.data() + carried, kLetterBlock);
        if (got == 0) {
            break;
        }
        char* start = letters.data();
        // A source may return fewer letters than the frame skips, so the rest of the skip waits
        // for the next read.
        if (toSkip > 0) {
            const std::size_t skipped = std::min(toSkip, got);
            toSkip -= skipped;
            // The skipped letters lie before anything carried: none is.
            start += skipped;
            got -= skipped;
        }
        const std::size_t available = carried + got;
        const std::size_t codons = available / 3;
        // After a stop the loop goes on reading without translating, so the source is still used
        // up to its end, and a check made while reading covers the whole record.
        if (!stopped_) {
            translator_.TranslateCodons(start, codons, aminos.data());
            // A short first read may hold no whole codon, so the flag stays set until one is
            // there. The test looks at the letters, because a start codon such as TTG in the
            // standard code translates to 'L' and has to be overwritten with 'M'.
            if (atFirstCodon_ && codons > 0) {
                atFirstCodon_ = false;
                if (translator_.IsStart(start)) {
                    aminos[0] = 'M';
                }
            }
            Emit(aminos.data(), codons);
        }
        // Of 100 letters, 33 codons are used and one letter moves to the front, where the next
        // read adds behind it. One or two letters left when the source ends make no codon and are
        // dropped.
        carried = available - codons * 3;
        std::memmove(letters.data(), start + codons * 3, carried);
    }
    pendingTail_.clear();  // with --trim, the trailing '*' and 'X' are dropped
}

void RecordTranslator::Emit(const char* aminos, std::size_t count) {
    if (options_.toStop) {
        const char* stop = std::find(aminos, aminos + count, '*');
        if (stop != aminos + count) {
            // The count ends before the '*', so the stop itself is not written.
            count = static_cast<std::size_t>(stop - aminos);
            stopped_ = true;
        }
    }
    if (!options_.trim) {
        WriteAminos(aminos, count);
        return;
    }
    // The '*' and 'X' after the last other letter wait for what follows:
    // they are written only if another letter comes later.
    std::size_t kept = count;
    // With "MK*X" and then "XA", the first call writes "MK" and holds "*X"; the second finds the
    // 'A', writes "*X" and then "XA".
    while (kept > 0 && (aminos[kept - 1] == '*' || aminos[kept - 1] == 'X')) {
        --kept;
    }
    // The whole block is stops and unknowns, so it joins what is already held, and the tail may
    // grow over many blocks.
    if (kept == 0) {
        pendingTail_.append(aminos, count);
        return;
    }
    WriteAminos(pendingTail_.data(), pendingTail_.size());
    WriteAminos(aminos, kept);
    pendingTail_.assign(aminos + kept, count - kept);
}

// Text in three-letter codes is built first and wrapped afterwards, so the writer's width counts
// its characters, not amino acids.
void RecordTranslator::WriteAminos(const char* aminos, std::size_t count) {
    if (options_.lettersPerAmino == 1) {
        writer_.Letters(aminos, count);
        return;
    }
    threeLetters_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        threeLetters_ += ThreeLetterCode(aminos[i]);
    }
    writer_.Letters(threeLetters_.data(), threeLetters_.size());
}

ReverseComplementWriter::ReverseComplementWriter(const ReverseComplementOptions& options, RecordWriter& writer)
    : acid_(options.acid),
      writer_(writer),
      spool_(options.spool),
      qualitySpool_(options.spool),
      block_(1 << 20) {}

void ReverseComplementWriter::Write(const std::string& name, LetterSource& letters, LetterSource* quality) {
    // Both parts are loaded before anything is written, since the output starts with their last
    // bytes. The letters come first, as they do in a FASTQ record.
    spool_.Load(letters);
    if (quality != nullptr) {
        qualitySpool_.Load(*quality);
    }
    writer_.Begin(name);
    SpoolReverseComplement reverse(spool_, acid_);
    for (std::size_t got; (got = reverse.Read(block_.data(), block_.size())) > 0;) {
        writer_.Letters(block_.data(), got);
    }
    if (quality != nullptr) {
        writer_.BeginQuality();
        // Quality marks are turned round but not complemented, so each stays with its base: "ACG"
        // with marks "abc" becomes "CGT" with "cba".
        SpoolReverse reversed(qualitySpool_);
        for (std::size_t got; (got = reversed.Read(block_.data(), block_.size())) > 0;) {
            writer_.Letters(block_.data(), got);
        }
    }
    writer_.End();
}

TranscriptionWriter::TranscriptionWriter(Transcription kind, RecordWriter& writer)
    : writer_(writer), block_(1 << 20) {
    // Each byte maps to itself at first, so whatever is not replaced below, such as N or a gap,
    // passes unchanged.
    for (int byte = 0; byte < 256; ++byte) {
        table_[byte] = static_cast<char>(byte);
    }
    if (kind == Transcription::Coding) {
        table_['T'] = 'U';
        table_['t'] = 'u';
    } else {
        // This kind writes the pairing base in reading order, without reversing: "TACG" becomes
        // "AUGC".
        table_['A'] = 'U';
        table_['T'] = 'A';
        table_['C'] = 'G';
        table_['G'] = 'C';
    }
}

// One letter gives one letter in the same place, so nothing is spooled and the quality is copied
// as it is. The block can serve both parts because the letters are written out before the quality
// is read.
void TranscriptionWriter::Write(const std::string& name, LetterSource& letters, LetterSource* quality) {
    writer_.Begin(name);
    for (std::size_t got; (got = letters.Read(block_.data(), block_.size())) > 0;) {
        for (std::size_t i = 0; i < got; ++i) {
            block_[i] = table_[static_cast<unsigned char>(block_[i])];
        }
        writer_.Letters(block_.data(), got);
    }
    if (quality != nullptr) {
        writer_.BeginQuality();
        for (std::size_t got; (got = quality->Read(block_.data(), block_.size())) > 0;) {
            writer_.Letters(block_.data(), got);
        }
    }
    writer_.End();
}

}  // namespace quenlix::tools
