#include "pool/ReadSource.h"

#include <stdexcept>

#include "tools/SequenceReader.h"

namespace quenlix::pool {

struct ReadSource::State {
    explicit State(const std::string& path) : reader(path, tools::SequenceFormat::Auto) {}
    tools::SequenceReader reader;
    tools::SequenceRecord record;
};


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
            if (!state_->reader.Next(state_->record)) return false;
            std::string_view text = state_->record.sequence;
            // An order sheet (TSV or CSV): the sequence is its longest
            // field of the code's letters; its title line holds none and
            // is passed over.
            if (text.find_first_of("\t,") != std::string_view::npos) {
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
