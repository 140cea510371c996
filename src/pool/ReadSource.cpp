#include "pool/ReadSource.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "tools/SequenceReader.h"

namespace quenlix::pool {

struct ReadSource::State {
    explicit State(const std::string& path) : reader(path, tools::SequenceFormat::Auto) {}
    tools::SequenceReader reader;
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

ReadSource::ReadSource(const std::string& path) {
    try {
        state_ = std::make_unique<State>(path);
    } catch (const tools::SequenceReadError& error) {
        throw std::runtime_error(error.Reason());
    }
}

ReadSource::~ReadSource() = default;

bool ReadSource::Next(std::string_view& sequence) {
    try {
        for (;;) {
            std::string_view text;
            if (!state_->NextRecord(text)) return false;
            // An order sheet (TSV or CSV): the sequence is its longest
            // field of the code's letters; its title line holds none and
            // is passed over.
            if (HoldsFieldSeparator(text)) {
                text = SequenceField(text);
                if (text.empty()) continue;
            }
            while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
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
    return state_->reader.BytesConsumed();
}

}  // namespace quenlix::pool
