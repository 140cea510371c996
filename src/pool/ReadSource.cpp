#include "pool/ReadSource.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "pool/ReadBlocks.h"
#include "tools/SequenceReader.h"

namespace quenlix::pool {

struct ReadSource::State {
    explicit State(const std::string& path) : reader(path, tools::SequenceFormat::Auto) {}
    tools::SequenceReader reader;
    std::unique_ptr<ReadBlocks> blocks;  // the records parsed on threads, while they are
    std::string record = std::string(kLongestOligoRecord + 1, '\0');
    std::uint64_t number = 0;  // of the record read last

    // The next record's letters, read in blocks into a buffer that never
    // grows; false at the end.
    bool NextRecord(std::string_view& letters) {
        if (!reader.NextRecord()) return false;
        ++number;
        std::size_t used = 0;
        for (std::size_t got; used < record.size() && (got = reader.ReadLetters(record.data() + used, record.size() - used)) > 0;) {
            used += got;
        }
        if (used > kLongestOligoRecord) throw RecordTooLong(number);
        letters = std::string_view(record.data(), used);
        return true;
    }
};

namespace {

// Threads that parse the records besides the one that cuts them: each
// parses faster than inflate gives bytes and than a page cache copies them;
// on a loaded machine every thread more is one more to wait for.
constexpr unsigned kMostParsers = 3;

// Whether a line holds a tab or a comma: two scans of the whole line
// (string_view::find_first_of asks memchr once a letter, which took most
// of the reading of a run of short reads).
bool HoldsFieldSeparator(std::string_view text) {
    return std::memchr(text.data(), '\t', text.size()) != nullptr || std::memchr(text.data(), ',', text.size()) != nullptr;
}

}  // namespace

RecordTooLong::RecordTooLong(std::uint64_t record)
    : std::runtime_error("record " + std::to_string(record) + " holds more than " + std::to_string(kLongestOligoRecord) +
                         " letters, more than any read or oligo"),
      record(record) {}


std::string_view SequenceField(std::string_view line) {
    std::string_view best;
    for (std::size_t start = 0; start <= line.size();) {
        std::size_t end = line.find_first_of("\t,", start);
        if (end == std::string_view::npos) end = line.size();
        std::string_view field = line.substr(start, end - start);
        while (!field.empty() && (field.back() == '\r' || field.back() == ' ')) field.remove_suffix(1);
        if (field.size() > best.size() && field.find_first_not_of("ACGTacgt") == std::string_view::npos) best = field;
        start = end + 1;
    }
    return best;
}

std::string_view ReadOfRecord(std::string_view text) {
    // An order sheet (TSV or CSV): the sequence is its longest field of the
    // code's letters; its title line holds none and is passed over.
    if (HoldsFieldSeparator(text)) text = SequenceField(text);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

ReadSource::ReadSource(const std::string& path, const ReadSourceOptions& options) {
    try {
        state_ = std::make_unique<State>(path);
    } catch (const tools::SequenceReadError& error) {
        throw std::runtime_error(error.Reason());
    }
    // Only a regular file is read ahead of its records: a reader that stops
    // early must not wait on a pipe for a writer that may never write again.
    const tools::SequenceFormat format = state_->reader.Format();
    if (options.threads < 2 || !state_->reader.Size() ||
        (format != tools::SequenceFormat::Fasta && format != tools::SequenceFormat::Fastq)) {
        return;
    }
    try {
        state_->blocks = std::make_unique<ReadBlocks>(state_->reader, format == tools::SequenceFormat::Fastq,
                                                      std::min(options.threads - 1, kMostParsers), options.blockBytes);
    } catch (const std::system_error&) {
        // No thread to be had: this thread parses them.
    }
}

// Defined here because unique_ptr can delete State only where the type is complete.
ReadSource::~ReadSource() = default;

bool ReadSource::Next(std::string_view& sequence) {
    try {
        if (state_->blocks) {
            if (state_->blocks->Next(sequence)) return true;
            // The threads are done: at the end, or at a record they leave
            // to the reader, which reads on from there.
            const bool handedBack = state_->blocks->HandedBack();
            state_->number = state_->blocks->Records();
            state_->blocks.reset();
            if (!handedBack) return false;
        }
        for (;;) {
            std::string_view text;
            if (!state_->NextRecord(text)) return false;
            text = ReadOfRecord(text);
            if (text.empty()) continue;
            sequence = text;
            return true;
        }
    } catch (const tools::SequenceReadError& error) {
        throw std::runtime_error(error.Reason());
    }
}

std::optional<std::uint64_t> ReadSource::Size() const {
    return state_->reader.Compressed() ? std::nullopt : state_->reader.Size();
}

std::uint64_t ReadSource::BytesConsumed() const {
    // The reader counts the bytes its threads took ahead; the threads count
    // those they parsed, until the rest goes back to the reader.
    if (state_->blocks) return state_->blocks->BytesConsumed();
    return state_->reader.BytesConsumed();
}

}  // namespace quenlix::pool
