// The report of a recovery, as TSV or JSON.
#include <string>

#include "pool/Recovery.h"

namespace quenlix::pool {

namespace {

std::string StateName(OligoFate state) { return state == kOligoRead ? "read" : state == kOligoRebuilt ? "rebuilt" : "missing"; }

}  // namespace

void WriteReportTsv(const RecoverResult& result, const std::function<void(std::string_view)>& sink) {
    const RecoverReport& r = result.report;
    std::string out;
    auto line = [&](const char* key, std::uint64_t value) { out += std::string(key) + "\t" + std::to_string(value) + "\n"; };
    line("reads_read", r.readsRead);
    line("reads_used", r.readsUsed);
    line("rejected_length", r.rejectedLength);
    line("rejected_letters", r.rejectedLetters);
    line("rejected_check", r.rejectedCheck);
    line("header_reads", r.headerReads);
    line("oligos", r.oligos.size());
    line("oligos_read", r.oligosRead);
    line("oligos_rebuilt", r.oligosRebuilt);
    line("oligos_missing", r.oligosMissing);
    out += "oligo\treads\tstate\n";
    for (std::size_t i = 0; i < r.oligos.size(); ++i) {
        const OligoState& o = r.oligos[i];
        out += r.NameOf(i) + "\t" + std::to_string(o.reads) + "\t" + StateName(o.state) + "\n";
        if (out.size() >= (1 << 16)) {
            sink(out);
            out.clear();
        }
    }
    sink(out);
}

void WriteReportJson(const RecoverResult& result, const std::function<void(std::string_view)>& sink) {
    const RecoverReport& r = result.report;
    std::string out = "{\n";
    auto field = [&](const char* key, std::uint64_t value) { out += "  \"" + std::string(key) + "\": " + std::to_string(value) + ",\n"; };
    field("reads_read", r.readsRead);
    field("reads_used", r.readsUsed);
    field("rejected_length", r.rejectedLength);
    field("rejected_letters", r.rejectedLetters);
    field("rejected_check", r.rejectedCheck);
    field("header_reads", r.headerReads);
    field("oligos_read", r.oligosRead);
    field("oligos_rebuilt", r.oligosRebuilt);
    field("oligos_missing", r.oligosMissing);
    out += "  \"oligos\": [";
    for (std::size_t i = 0; i < r.oligos.size(); ++i) {
        const OligoState& o = r.oligos[i];
        out += std::string(i ? "," : "") + "\n    {\"name\": \"" + r.NameOf(i) + "\", \"reads\": " + std::to_string(o.reads) +
               ", \"state\": \"" + StateName(o.state) + "\"}";
        if (out.size() >= (1 << 16)) {
            sink(out);
            out.clear();
        }
    }
    out += r.oligos.empty() ? "]\n}\n" : "\n  ]\n}\n";
    sink(out);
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


}  // namespace quenlix::pool
