/*
 * Converts tab-separated lines into comma-separated ones as they stream by. Write cuts the
 * incoming pieces into lines, holding an unfinished one in `partial_`; Line converts each into
 * `out_`, which goes to the sink in gathered blocks. Finish must be called last, or what is left
 * in `out_` never reaches the sink.
 */
#include "cli/OrderSheets.h"

#include <string_view>
#include <vector>

namespace quenlix::cli {

namespace {

constexpr std::size_t kGathered = 1 << 20;

// Gives at least one field, so Line may use fields[0] unchecked: an empty line gives one empty
// field. The fields are views into `line` and last no longer than its text.
std::vector<std::string_view> FieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

SheetWriter::SheetWriter(SheetKind kind, std::string poolName, Sink sink)
    : kind_(kind), poolName_(std::move(poolName)), sink_(std::move(sink)) {}

void SheetWriter::Write(const char* data, std::size_t size) {
    std::string_view text(data, size);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            partial_.append(text);
            return;
        }
        if (partial_.empty()) {
            Line(text.substr(0, end));
        } else {
            partial_.append(text.substr(0, end));
            Line(partial_);
            partial_.clear();
        }
        text.remove_prefix(end + 1);
    }
}

void SheetWriter::Finish() {
    if (!partial_.empty()) Line(partial_);
    partial_.clear();
    sink_(out_.data(), out_.size());
    out_.clear();
}

// "NAME_0012<TAB>ACGT...<TAB>150<TAB>50.7" as CSV.
void SheetWriter::Line(std::string_view line) {
    const std::vector<std::string_view> fields = FieldsOf(line);
    // The first line's own text is dropped; the header of the chosen kind takes its place.
    if (title_) {
        title_ = false;
        out_ += kind_ == SheetKind::kCsv ? "name,sequence,length,gc_percent\n" : "pool_name,name,sequence\n";
        return;
    }
    if (kind_ == SheetKind::kOrder) {
        out_ += poolName_;
        out_ += ',';
    }
    out_.append(fields[0]);
    // For kOrder the loop ends after field 1, the sequence.
    const std::size_t columns = kind_ == SheetKind::kCsv ? fields.size() : 2;
    for (std::size_t i = 1; i < columns && i < fields.size(); ++i) {
        out_ += ',';
        out_.append(fields[i]);
    }
    out_ += '\n';
    if (out_.size() >= kGathered) {
        sink_(out_.data(), out_.size());
        out_.clear();
    }
}

}  // namespace quenlix::cli
