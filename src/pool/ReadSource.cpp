#include "pool/ReadSource.h"

#include <stdexcept>

#include "tools/SequenceReader.h"

namespace quenlix::pool {

struct ReadSource::State {
    explicit State(const std::string& path) : reader(path, tools::SequenceFormat::Auto) {}
    tools::SequenceReader reader;
    tools::SequenceRecord record;
};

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
            // An order sheet: name, sequence, length, G+C; its title line
            // holds no sequence and is passed over.
            if (const std::size_t tab = text.find('\t'); tab != std::string_view::npos) {
                text.remove_prefix(tab + 1);
                text = text.substr(0, text.find('\t'));
                if (text == "sequence") continue;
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
