// The report of a recovery, as TSV or JSON, and the error profile the
// voting stage gathers for it.
#include "pool/recover/Report.h"

#include <edlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quenlix::pool {

namespace {

constexpr int kMostProfiledEdits = 8;

std::string StateName(OligoFate state) { return state == kOligoRead ? "read" : state == kOligoRebuilt ? "rebuilt" : "missing"; }

void AddCounts(std::vector<std::uint64_t>& to, const std::vector<std::uint64_t>& from) {
    if (to.size() < from.size()) to.resize(from.size(), 0);
    for (std::size_t i = 0; i < from.size(); ++i) to[i] += from[i];
}

// One report, written as TSV or JSON from the same list of totals and
// rows: the totals as keys and values, then tables. In TSV a table is a
// line of column names and a line a row; in JSON an array of objects
// under the table's key. Handed to the sink in pieces of about 64 KiB.
class ReportText {
public:
    struct Cell {
        std::string text;
        bool quoted = false;  // text rather than a number (JSON quotes it)
    };

    ReportText(bool json, const std::function<void(std::string_view)>& sink) : json_(json), sink_(sink) {
        if (json_) out_ = "{\n";
    }
    static Cell Number(std::uint64_t value) { return {std::to_string(value), false}; }
    static Cell Text(std::string text) { return {std::move(text), true}; }

    // `tsvOnly`: a count that JSON gives as its array's length.
    void Total(const char* key, std::uint64_t value, bool tsvOnly = false) {
        if (!json_) {
            out_ += std::string(key) + "\t" + std::to_string(value) + "\n";
        } else if (!tsvOnly) {
            Member(key);
            out_ += std::to_string(value);
        }
    }
    // A column's name: in JSON, and in TSV where it differs.
    struct Column {
        std::string json, tsv = {};
    };
    void BeginTable(const char* key, std::vector<Column> columns) {
        columns_ = std::move(columns);
        rows_ = 0;
        if (json_) {
            Member(key);
            out_ += "[";
            return;
        }
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            out_ += (c ? "\t" : "") + (columns_[c].tsv.empty() ? columns_[c].json : columns_[c].tsv);
        }
        out_ += "\n";
    }
    void Row(std::initializer_list<Cell> cells) {
        std::size_t c = 0;
        if (json_) {
            out_ += std::string(rows_ ? "," : "") + "\n    {";
            for (const Cell& cell : cells) {
                out_ += (c ? ", \"" : "\"") + columns_[c].json + "\": " + (cell.quoted ? "\"" + cell.text + "\"" : cell.text);
                ++c;
            }
            out_ += "}";
        } else {
            for (const Cell& cell : cells) out_ += (c++ ? "\t" : "") + cell.text;
            out_ += "\n";
        }
        ++rows_;
        if (out_.size() >= (1 << 16)) {
            sink_(out_);
            out_.clear();
        }
    }
    void EndTable() {
        if (json_) out_ += rows_ ? "\n  ]" : "]";
    }
    void Finish() {
        if (json_) out_ += "\n}\n";
        sink_(out_);
        out_.clear();
    }

private:
    void Member(const char* key) {
        out_ += std::string(members_++ ? ",\n" : "") + "  \"" + key + "\": ";
    }
    bool json_;
    const std::function<void(std::string_view)>& sink_;
    std::string out_;
    std::vector<Column> columns_;
    std::size_t rows_ = 0, members_ = 0;
};

// The names in oligo rows come from OligoNameStem, plain letters only:
// nothing in them needs quoting in JSON.
void WriteReport(const RecoverResult& result, ReportText&& text) {
    using Cell = ReportText;
    const RecoverReport& r = result.report;
    text.Total("reads_read", r.readsRead);
    text.Total("reads_used", r.readsUsed);
    text.Total("rejected_length", r.rejectedLength);
    text.Total("rejected_letters", r.rejectedLetters);
    text.Total("rejected_check", r.rejectedCheck);
    text.Total("header_reads", r.headerReads);
    text.Total("oligos", r.oligos.size(), true);
    text.Total("oligos_read", r.oligosRead);
    text.Total("oligos_rebuilt", r.oligosRebuilt);
    text.Total("oligos_missing", r.oligosMissing);
    text.Total("profiled_reads", r.errors.reads);
    text.BeginTable("oligos", {{"name", "oligo"}, {"reads"}, {"state"}});
    for (std::size_t i = 0; i < r.oligos.size(); ++i) {
        text.Row({Cell::Text(r.NameOf(i)), Cell::Number(r.oligos[i].reads), Cell::Text(StateName(r.oligos[i].state))});
    }
    text.EndTable();
    // Positions from 1, as sequencing tools count them.
    const ErrorProfile& e = r.errors;
    text.BeginTable("error_profile", {{"position"}, {"substitutions"}, {"insertions"}, {"deletions"}});
    for (std::size_t p = 0; p < e.substitutions.size(); ++p) {
        text.Row({Cell::Number(p + 1), Cell::Number(e.substitutions[p]), Cell::Number(e.insertions[p]), Cell::Number(e.deletions[p])});
    }
    text.EndTable();
    text.Finish();
}

}  // namespace

void ErrorProfile::Add(const ErrorProfile& other) {
    reads += other.reads;
    clustered = clustered || other.clustered;
    AddCounts(substitutions, other.substitutions);
    AddCounts(insertions, other.insertions);
    AddCounts(deletions, other.deletions);
}

void WriteReportTsv(const RecoverResult& result, const std::function<void(std::string_view)>& sink) {
    WriteReport(result, ReportText(false, sink));
}

void WriteReportJson(const RecoverResult& result, const std::function<void(std::string_view)>& sink) {
    WriteReport(result, ReportText(true, sink));
}

std::string ReportTsv(const RecoverResult& result) {
    std::string text;
    WriteReportTsv(result, [&](std::string_view piece) { text += piece; });
    return text;
}

std::string ReportJson(const RecoverResult& result) {
    std::string text;
    WriteReportJson(result, [&](std::string_view piece) { text += piece; });
    return text;
}

namespace recover {

namespace {

// A read one letter short or long as the oligo with one letter lost or
// added and a few substituted, the most common case beside substitutions
// alone: the place of the lost or added letter that leaves the fewest
// letters differing, from counts of the differences from either end (the
// first such place, as a run of like letters makes them all one).
bool OneIndelAndSubstitutions(const Letters& read, const Letters& oligo, ErrorProfile& profile) {
    constexpr std::uint32_t kMostSubstitutions = 3;
    const std::size_t m = read.size(), n = oligo.size();
    const bool lost = m < n;
    // Read letter j against the oligo's letter j before the place, and
    // against its letter j + 1 (lost) or j - 1 (added) after it.
    thread_local std::vector<std::uint32_t> after;
    after.assign(m + 1, 0);
    for (std::size_t j = m; j-- > 0;) {
        const bool beyond = lost ? read[j] != oligo[j + 1] : j > 0 && read[j] != oligo[j - 1];
        after[j] = after[j + 1] + beyond;
    }
    // Lost: the oligo's letter `place` (0..n-1), the read's letters from
    // `place` on shifted. Added: the read's letter `place` (0..m-1).
    std::size_t best = 0;
    std::uint32_t fewest = UINT32_MAX, before = 0;
    for (std::size_t place = 0; place < (lost ? n : m); ++place) {
        const std::uint32_t differ = before + (lost ? after[place] : after[place + 1]);
        if (differ < fewest) {
            fewest = differ;
            best = place;
        }
        if (place < std::min(m, n)) before += read[place] != oligo[place];
    }
    if (fewest > kMostSubstitutions) return false;
    ++(lost ? profile.deletions : profile.insertions)[std::min(best, n - 1)];
    for (std::size_t j = 0; j < m; ++j) {
        if (!lost && j == best) continue;
        const std::size_t o = j < best ? j : lost ? j + 1 : j - 1;
        profile.substitutions[o] += read[j] != oligo[o];
    }
    return true;
}

}  // namespace

void AddToProfile(const Letters& read, const Letters& oligo, ErrorProfile& profile) {
    const std::size_t n = oligo.size();
    if (n == 0) return;
    if (profile.substitutions.size() < n) {
        profile.substitutions.resize(n, 0);
        profile.insertions.resize(n, 0);
        profile.deletions.resize(n, 0);
    }
    if (read.size() == n) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < n; ++i) differ += read[i] != oligo[i];
        if (differ <= 2) {
            for (std::size_t i = 0; i < n && differ > 0; ++i) profile.substitutions[i] += read[i] != oligo[i];
            ++profile.reads;
            return;
        }
    } else if ((read.size() + 1 == n || read.size() == n + 1) && OneIndelAndSubstitutions(read, oligo, profile)) {
        ++profile.reads;
        return;
    }
    const EdlibAlignResult result =
        edlibAlign(reinterpret_cast<const char*>(read.data()), static_cast<int>(read.size()), reinterpret_cast<const char*>(oligo.data()),
                   static_cast<int>(n), edlibNewAlignConfig(kMostProfiledEdits, EDLIB_MODE_NW, EDLIB_TASK_PATH, nullptr, 0));
    if (result.status == EDLIB_STATUS_OK && result.editDistance >= 0) {
        std::size_t t = 0;
        for (int i = 0; i < result.alignmentLength; ++i) {
            switch (result.alignment[i]) {
            case EDLIB_EDOP_MATCH: ++t; break;
            case EDLIB_EDOP_MISMATCH: ++profile.substitutions[t++]; break;
            case EDLIB_EDOP_INSERT: ++profile.insertions[std::min(t, n - 1)]; break;  // a letter the oligo lacks
            default: ++profile.deletions[t++]; break;                                 // the oligo's letter lost
            }
        }
        ++profile.reads;
    }
    edlibFreeAlignResult(result);
}

}  // namespace recover

}  // namespace quenlix::pool
