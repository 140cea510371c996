/*
 * Carries a record's letters from a reader into a spool and back out in either direction. Load
 * pulls blocks from a source and appends them to memory until the limit would be passed; from then
 * on the spill file holds the whole record, and whether that file is open decides where appends
 * and reads go. The Spool sources each keep their own place in the record. The backward ones take
 * the size when they are made, so make them after Load.
 */
#include "tools/RecordSpool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "letters/NucleotideCode.h"
#include "platform/Names.h"

namespace quenlix::tools {

namespace {

constexpr std::size_t kBlock = 1 << 20;

// Runs `work` on the spill file; its failure is reported as a file that
// cannot be read or written, under the spill file's name.
template <typename Work>
auto OnSpillFile(Work work) {
    try {
        return work();
    } catch (const files::SpillError& error) {
        throw SequenceReadError(error.Subject(), error.Reason());
    }
}

std::string Shown(char byte) {
    char text[32];
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x21 && value < 0x7F) {
        std::snprintf(text, sizeof text, "'%c' (0x%02X)", byte, value);
    } else {
        std::snprintf(text, sizeof text, "0x%02X", value);
    }
    return text;
}

}  // namespace

std::size_t RecordLetters::Read(char* destination, std::size_t capacity) {
    const std::size_t got = reader_.ReadLetters(destination, capacity);
    // Check numbers letters from position_, so it must run before the block is added to it.
    if (strict_) {
        Check(destination, got);
    }
    position_ += got;
    return got;
}

void RecordLetters::Check(const char* letters, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        if (codec::kValueOfLetter[static_cast<unsigned char>(letters[i])] != codec::kNoValue) {
            continue;
        }
        // position_ counts the earlier blocks' letters: with 1000 handed over, index 4 of this
        // block is letter 1005.
        const std::string position = std::to_string(position_ + i + 1);
        const std::string where = reader_.Format() == SequenceFormat::Raw
                                      ? "byte " + position
                                      : "record " + QuotedName(reader_.Name()) + ", letter " + position;
        throw SequenceReadError(reader_.SourceName(), where + ": " + Shown(letters[i]) + " is not A, C, G or T");
    }
}

void RecordSpool::Load(LetterSource& source) {
    memory_.clear();
    size_ = 0;
    OnSpillFile([&] { file_.Clear(); });
    block_.resize(kBlock);
    for (std::size_t got; (got = source.Read(block_.data(), block_.size())) > 0;) {
        Append(block_.data(), got);
    }
}

void RecordSpool::Append(const char* letters, std::size_t count) {
    // A record of exactly the limit stays in memory; one letter more moves it.
    if (!file_.IsOpen() && memory_.size() + count > limit_) {
        MoveToFile();
    }
    if (!file_.IsOpen()) {
        memory_.insert(memory_.end(), letters, letters + count);
    } else {
        OnSpillFile([&] { file_.Append(letters, count); });
    }
    size_ += count;
}

void RecordSpool::MoveToFile() {
    // The held letters go to the file first, so file offsets equal record offsets. Their buffer is
    // freed on return.
    const std::vector<char> held = std::move(memory_);
    memory_ = {};
    OnSpillFile([&] { file_.Append(held.data(), held.size()); });
}

void RecordSpool::ReadAt(std::uint64_t offset, char* destination, std::size_t count) const {
    if (!file_.IsOpen()) {
        std::memcpy(destination, memory_.data() + offset, count);
        return;
    }
    OnSpillFile([&] { file_.ReadAt(offset, destination, count); });
}

void RecordSpool::ReverseComplementAt(std::uint64_t offset, std::size_t count, char* destination,
                                      const std::array<char, 256>& complement) const {
    if (!file_.IsOpen()) {
        ReverseComplementBlock(memory_.data() + offset, count, destination, complement);
        return;
    }
    // The kernel needs input and output apart, so file letters pass through scratch_. It changes
    // inside a const method: threads must not share a spool here.
    if (scratch_.size() < count) {
        scratch_.resize(count);
    }
    ReadAt(offset, scratch_.data(), count);
    ReverseComplementBlock(scratch_.data(), count, destination, complement);
}

std::size_t SpoolForward::Read(char* destination, std::size_t capacity) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, spool_.Size() - offset_));
    spool_.ReadAt(offset_, destination, count);
    offset_ += count;
    return count;
}

std::size_t SpoolReverse::Read(char* destination, std::size_t capacity) {
    // Ten letters read four at a time come from offsets 6, 2 and 0, the last block holding two.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end_));
    end_ -= count;
    spool_.ReadAt(end_, destination, count);
    std::reverse(destination, destination + count);
    return count;
}

std::size_t SpoolReverseComplement::Read(char* destination, std::size_t capacity) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end_));
    end_ -= count;
    // The block arrives already reversed, so no std::reverse follows: AACG in twos gives CG, then
    // TT.
    spool_.ReverseComplementAt(end_, count, destination, complement_);
    return count;
}

}  // namespace quenlix::tools
