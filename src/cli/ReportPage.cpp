/*
 * Turns the results of recover and check into one HTML string. The two page functions fill a Page
 * with a title, a table of totals and a list of Figures, which the figure builders derive from the
 * counters in the report. Render then writes the markup, one canvas per figure, the figures as
 * JSON, the chart library and the drawing script, in that order. Drawing happens in the browser:
 * the script parses the JSON, finds a canvas by the figure's id and hands labels and series to the
 * library. Figure and Series hold plain text and are escaped on the way out, while Page::body and
 * Page::after are finished HTML, so whoever fills those must escape names first. No state is kept
 * between calls.
 */
#include "cli/ReportPage.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::cli {

// Chart.js, minified, as Debian ships it (ChartLibrary.cpp, made by the build).
extern const char* const kChartLibrary;

namespace {

// Text for HTML: a name from a file acts on nothing.
std::string Html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A JSON string that is safe inside a <script> element: '<' is escaped,
// so no name can end the element.
std::string Json(std::string_view text) {
    std::string out = "\"";
    // The bytes are taken as unsigned because a UTF-8 byte such as 0xC3 would be negative in a
    // signed char, would pass the test for c < 0x20 and would be escaped wrongly.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Fifteen significant digits print a count below 10^15 as plain digits, with no ".0" after it.
// Larger values turn to exponent form, which JSON also accepts, but lose digits past the
// fifteenth. An infinity or NaN has no form in JSON, so values must be finite.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// One set of bars of a chart. values[i] belongs to labels[i] of the Figure that holds the series,
// so the builders must fill both in the same order.
struct Series {
    std::string label = {};
    std::string colour = {};
    std::vector<double> values = {};
};

// One bar chart in plain text. The id names the canvas and is how the page script finds it again,
// so it must be unique on the page. The builders use designated initialisers, which must follow
// the order of declaration: moving a member here breaks them.
struct Figure {
    std::string id = {}, title = {}, note = {}, xTitle = {}, yTitle = {};
    bool stacked = false;
    std::vector<std::string> labels = {};
    std::vector<Series> series = {};
};

// The keys written here are the ones kPageScript reads (id, x, y, stacked, labels, series, and
// label, colour, values within a series), so a key renamed here must be renamed there too.
std::string FigureJson(const Figure& figure) {
    std::string out = "{\"id\": " + Json(figure.id) + ", \"title\": " + Json(figure.title) + ", \"x\": " + Json(figure.xTitle) +
                      ", \"y\": " + Json(figure.yTitle) + ", \"stacked\": " + (figure.stacked ? "true" : "false") + ", \"labels\": [";
    for (std::size_t i = 0; i < figure.labels.size(); ++i) out += (i ? ", " : "") + Json(figure.labels[i]);
    out += "], \"series\": [";
    for (std::size_t s = 0; s < figure.series.size(); ++s) {
        const Series& series = figure.series[s];
        // The separator is made a std::string first because the next operand is a literal, and two
        // character pointers cannot be added.
        out += std::string(s ? ", " : "") + "{\"label\": " + Json(series.label) + ", \"colour\": " + Json(series.colour) + ", \"values\": [";
        for (std::size_t i = 0; i < series.values.size(); ++i) out += (i ? ", " : "") + Number(series.values[i]);
        out += "]}";
    }
    return out + "]}";
}

// Draws each figure with animation off, so that it is whole once the page
// has loaded; then lists what each chart holds and the pixels it painted.
constexpr const char* kPageScript = R"js(
const figures = JSON.parse(document.getElementById('figures-data').textContent);
const numbers = [];
for (const figure of figures) {
  const canvas = document.getElementById(figure.id);
  const chart = new Chart(canvas, {
    type: 'bar',
    data: {labels: figure.labels, datasets: figure.series.map(s => ({label: s.label, data: s.values, backgroundColor: s.colour}))},
    options: {animation: false, responsive: false, plugins: {title: {display: false}, legend: {display: figure.series.length > 1}},
              scales: {x: {stacked: figure.stacked, title: {display: true, text: figure.x}},
                       y: {stacked: figure.stacked, beginAtZero: true, title: {display: true, text: figure.y}}}}
  });
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) ++painted;
  numbers.push('figure\t' + figure.id + '\tpainted\t' + painted);
  chart.data.datasets.forEach(dataset => {
    chart.data.labels.forEach((label, i) => numbers.push(figure.id + '\t' + dataset.label + '\t' + label + '\t' + dataset.data[i]));
  });
}
document.getElementById('numbers').textContent = numbers.join('\n') + '\n';
document.body.setAttribute('data-drawn', String(figures.length));
)js";

// The class names must match the markup: Row writes td.n, Render writes p.note, and the page
// functions write the two verdict classes.
constexpr const char* kStyle = R"css(
body { font-family: sans-serif; margin: 2em; color: #222; max-width: 64em; }
h1 { font-size: 1.4em; } h2 { font-size: 1.1em; margin-top: 2em; }
table { border-collapse: collapse; } td, th { padding: 0.2em 0.8em; border-bottom: 1px solid #ddd; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.verdict-pass { color: #1a7f37; } .verdict-fail { color: #b42318; }
p.note { color: #555; max-width: 48em; }
pre { background: #f6f6f6; padding: 0.6em; overflow-x: auto; }
)css";

// The title is plain text that Render escapes, while body and after are copied into the page as
// they stand.
struct Page {
    std::string title;
    std::string body;  // HTML before the figures
    std::vector<Figure> figures;
    std::string after;  // HTML after the figures
};

// The order of the parts matters, since the browser runs an inline script as soon as it reaches
// it. The canvases, the "numbers" element and the JSON block must already stand in the document,
// and the library must have run, before kPageScript looks for them.
std::string Render(const Page& page) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Html(page.title) +
                      "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + Html(page.title) + "</h1>\n" + page.body;
    for (const Figure& figure : page.figures) {
        out += "<h2>" + Html(figure.title) + "</h2>\n";
        if (!figure.note.empty()) out += "<p class=\"note\">" + Html(figure.note) + "</p>\n";
        // The id goes in without escaping, so it must be a plain word such as the builders'
        // constants. The size is fixed here because the script turns the library's responsive
        // sizing off.
        out += "<canvas id=\"" + figure.id + "\" width=\"900\" height=\"320\"></canvas>\n";
    }
    out += page.after;
    // Left empty here; the page script fills it from the charts after drawing them.
    out += "<details><summary>Numbers behind the figures</summary>\n<pre id=\"numbers\"></pre>\n</details>\n";
    // A script element of type application/json is not run: the browser keeps its text, which the
    // page script reads by this id.
    out += "<script type=\"application/json\" id=\"figures-data\">[";
    for (std::size_t i = 0; i < page.figures.size(); ++i) out += (i ? ",\n" : "\n") + FigureJson(page.figures[i]);
    out += "]</script>\n<script>";
    out += kChartLibrary;
    out += "</script>\n<script>";
    out += kPageScript;
    out += "</script>\n</body>\n</html>\n";
    return out;
}

// Escapes both cells itself, so callers pass plain text; text that is already escaped would show
// its entities.
std::string Row(const std::string& name, const std::string& value) {
    return "<tr><th>" + Html(name) + "</th><td class=\"n\">" + Html(value) + "</td></tr>\n";
}

// Gives two decimals without a percent sign: 1 of 3 is "33.33". A whole of zero gives "0.00"
// instead of a division by zero.
std::string Percent(std::uint64_t part, std::uint64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

// The histogram of reads per oligo: one bar for each count up to the
// largest, the counts past kWidest in one last bar.
Figure CoverageFigure(const pool::RecoverReport& report) {
    constexpr std::uint32_t kWidest = 100;
    Figure figure{.id = "coverage", .title = "Reads per oligo", .note = "How many oligos had each number of reads that voted for them.",
                  .xTitle = "reads of an oligo", .yTitle = "oligos"};
    // The largest count after capping at kWidest, so there are at most 101 bars however deep the
    // reads go.
    std::uint32_t most = 0;
    for (const pool::OligoState& oligo : report.oligos) most = std::max(most, std::min(oligo.reads, kWidest));
    // Round brackets ask for most + 1 zeros, one bar for each count from 0 to most; braces would
    // make a list of two numbers.
    Series series{.label = "oligos", .colour = "#4c72b0", .values = std::vector<double>(most + 1, 0)};
    // The cap must be the same as in the loop above, or the index could pass the end. Oligos with
    // 0, 3 and 250 reads give most = 100 and add one to bars 0, 3 and 100.
    for (const pool::OligoState& oligo : report.oligos) ++series.values[std::min(oligo.reads, kWidest)];
    // The plus sign appears only if some oligo reached kWidest; the bar "100+" also holds those
    // with exactly 100 reads.
    for (std::uint32_t n = 0; n <= most; ++n) figure.labels.push_back(std::to_string(n) + (n == kWidest ? "+" : ""));
    figure.series.push_back(std::move(series));
    return figure;
}

Figure ReadsFigure(const pool::RecoverReport& report) {
    Figure figure{.id = "reads", .title = "What became of the reads", .xTitle = "", .yTitle = "reads"};
    // Labels and values are matched by position alone: a kind of read added or moved here must be
    // added or moved in the values below.
    figure.labels = {"used", "used: header", "other length", "other letters", "check failed"};
    figure.series.push_back({.label = "reads",
                             .colour = "#55a868",
                             .values = {static_cast<double>(report.readsUsed), static_cast<double>(report.headerReads),
                                        static_cast<double>(report.rejectedLength), static_cast<double>(report.rejectedLetters),
                                        static_cast<double>(report.rejectedCheck)}});
    return figure;
}

// The oligos of each stripe (the oligos that a Reed-Solomon code ties
// together), by state; past kMostBars stripes, neighbours share a bar.
Figure StripesFigure(const pool::RecoverResult& result) {
    constexpr std::size_t kMostBars = 200;
    const pool::RecoverReport& report = result.report;
    Figure figure{.id = "stripes", .title = "Oligos read, rebuilt and missing, stripe by stripe",
                  .note = "Each bar is a stripe: oligos whose redundancy rebuilds the others of its stripe.",
                  .xTitle = "stripe", .yTitle = "oligos", .stacked = true};
    const pool::PoolHeader& header = result.header;
    // The geometry is worked out again from the header's file size, payload size and redundancy,
    // and the addresses it gives index report.oligos, so header and report must come from the same
    // result.
    const pool::PoolGeometry geometry(header.fileBytes, pool::PayloadBytesFor(header.length), header.redundancyPercent);
    const std::size_t stripes = geometry.StripeCount();
    // Rounded up, so that no more than kMostBars bars result, and at least 1, so that the
    // divisions by perBar hold even with no stripes. For example, 201 stripes give (201 + 199) /
    // 200 = 2 per bar and (201 + 1) / 2 = 101 bars.
    const std::size_t perBar = std::max<std::size_t>(1, (stripes + kMostBars - 1) / kMostBars);
    const std::size_t bars = (stripes + perBar - 1) / perBar;
    Series read{.label = "read", .colour = "#55a868", .values = std::vector<double>(bars, 0)};
    Series rebuilt{.label = "rebuilt", .colour = "#dd8452", .values = std::vector<double>(bars, 0)};
    Series missing{.label = "missing", .colour = "#c44e52", .values = std::vector<double>(bars, 0)};
    for (std::size_t s = 0; s < stripes; ++s) {
        const pool::Stripe& stripe = geometry.StripeAt(s);
        for (std::uint32_t i = 0; i < stripe.oligoCount; ++i) {
            const std::size_t address = stripe.baseAddress + i;
            // Addresses past the end of the report's list are left out of all three series, not
            // counted as missing.
            if (address >= report.oligos.size()) continue;
            // 'r' counts as read and 'b' as rebuilt; whatever else the state holds counts as
            // missing.
            const char state = report.oligos[address].state;
            (state == 'r' ? read : state == 'b' ? rebuilt : missing).values[s / perBar] += 1;
        }
    }
    for (std::size_t b = 0; b < bars; ++b) {
        // The last bar may hold fewer stripes, hence the minimum. With 201 stripes in pairs, bar
        // 100 starts at 200 and ends at min(201, 202) - 1 = 200, so its label is "200" and not a
        // range.
        const std::size_t first = b * perBar, last = std::min(stripes, first + perBar) - 1;
        figure.labels.push_back(first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last));
    }
    // The chart stacks the series in this order from the bottom up, so the oligos read form the
    // base of a bar.
    figure.series = {read, rebuilt, missing};
    return figure;
}

// Where in the read the errors fall: the errors of the reads the vote or
// the clusters aligned, by kind, at each position of the oligo's body.
// The note says what each way leaves out of sight.
Figure ErrorsFigure(const pool::ErrorProfile& errors) {
    const std::string reads = std::to_string(errors.reads);
    Figure figure{.id = "errors", .title = "Where in the read errors fall",
                  .note = errors.clustered
                              ? "The errors of the " + reads +
                                    " reads of the clusters whose oligo was known (its consensus held its check, or the inner "
                                    "code decoded it), each aligned to that oligo, at each position of the oligo without its "
                                    "primers. Without primers, a letter lost or added at the very ends cannot be told from a "
                                    "read cut short or one with letters before or after it: there none show."
                              : "The errors of the " + reads +
                                    " reads aligned to the letters their oligo's vote made sure of, at each position of the "
                                    "oligo without its primers. Where the oligo's seed and address lie, few show: a read that "
                                    "errs there is placed only once that letter is mended.",
                  .xTitle = "position in the oligo", .yTitle = "errors", .stacked = true};
    Series substitutions{.label = "substitutions", .colour = "#4c72b0", .values = {}};
    Series insertions{.label = "insertions", .colour = "#dd8452", .values = {}};
    Series deletions{.label = "deletions", .colour = "#c44e52", .values = {}};
    // The substitutions set the number of positions, and the same index is used in the other two
    // lists, so those must be at least as long. Labels count from 1.
    for (std::size_t p = 0; p < errors.substitutions.size(); ++p) {
        figure.labels.push_back(std::to_string(p + 1));
        substitutions.values.push_back(static_cast<double>(errors.substitutions[p]));
        insertions.values.push_back(static_cast<double>(errors.insertions[p]));
        deletions.values.push_back(static_cast<double>(errors.deletions[p]));
    }
    figure.series = {substitutions, insertions, deletions};
    return figure;
}

}  // namespace

// A closing ".gz" is taken off first, so "report.html.gz" names a page as "report.html" does,
// while "report.gz" does not. The comparison is case-sensitive: "report.HTML" is no page.
bool NamesPage(const std::string& name) {
    std::string plain = name;
    if (plain.ends_with(".gz")) plain.resize(plain.size() - 3);
    return plain.ends_with(".html") || plain.ends_with(".htm");
}

// Builds a page for a failed recovery too: the verdict line then carries the result's message, and
// figures without data are left out.
std::string RecoverReportPage(const pool::RecoverResult& result) {
    const pool::RecoverReport& r = result.report;
    Page page;
    const bool recovered = result.outcome == pool::RecoverOutcome::Recovered;
    // The header's name may be empty, and the title then speaks of "the reads". It stays unescaped
    // here because Render escapes it.
    page.title = "quenlix-cli recover: " + (result.header.name.empty() ? std::string("the reads") : result.header.name);
    page.body = "<p class=\"" + std::string(recovered ? "verdict-pass" : "verdict-fail") + "\">" +
                Html(recovered ? "Recovered: " + std::to_string(result.file.Size()) + " bytes, digest checked."
                               : "Not recovered: " + result.message + ".") +
                "</p>\n<table id=\"totals\">\n" + Row("reads read", std::to_string(r.readsRead)) +
                Row("reads used", std::to_string(r.readsUsed)) + Row("header reads", std::to_string(r.headerReads)) +
                Row("rejected: other length", std::to_string(r.rejectedLength)) +
                Row("rejected: other letters", std::to_string(r.rejectedLetters)) +
                Row("rejected: check failed", std::to_string(r.rejectedCheck)) + Row("oligos read", std::to_string(r.oligosRead)) +
                Row("oligos rebuilt", std::to_string(r.oligosRebuilt)) + Row("oligos missing", std::to_string(r.oligosMissing)) +
                "</table>\n";
    page.figures.push_back(ReadsFigure(r));
    // Without oligos, the coverage chart would be a single bar of height zero, and the stripes
    // would have no states to count.
    if (!r.oligos.empty()) {
        page.figures.push_back(CoverageFigure(r));
        page.figures.push_back(StripesFigure(result));
    }
    if (r.errors.reads > 0) page.figures.push_back(ErrorsFigure(r.errors));
    if (!result.missing.empty()) {
        page.after = "<h2>Missing oligos (" + std::to_string(result.missing.size()) + ")</h2>\n<pre id=\"missing\">";
        // The names go inside a pre element, so the line break alone separates them, but they
        // still need escaping because Page::after is copied as it stands.
        for (const std::string& name : result.missing) page.after += Html(name) + "\n";
        page.after += "</pre>\n";
    }
    return Render(page);
}

// The options are needed beside the report for the window length and the G+C range, which the
// labels, the note and the band colours are made from.
std::string CheckReportPage(const pool::CheckReport& r, const pool::CheckOptions& options) {
    Page page;
    page.title = "quenlix-cli check";
    const bool passes = r.allPass();
    // The G+C share is taken of r.acgt, not of all letters. The two rows on records appear only if
    // r.records is set; the empty std::string gives both branches of that choice one type.
    page.body = "<p class=\"" + std::string(passes ? "verdict-pass" : "verdict-fail") + "\">Verdict: " +
                (passes ? "pass" : "fail") + "</p>\n<table id=\"totals\">\n" + Row("letters", std::to_string(r.letters)) +
                Row("other letters", std::to_string(r.otherLetters)) + Row("G+C %", Percent(r.gc, r.acgt)) +
                Row("longest run", std::to_string(r.longestRun)) +
                Row("windows of " + std::to_string(options.window), std::to_string(r.windows)) +
                Row("windows passing", std::to_string(r.windowsPassing)) +
                (r.records ? Row("records", std::to_string(r.recordCount)) + Row("records passing", std::to_string(r.recordsPassing))
                           : std::string()) +
                Row("motif hits", std::to_string(r.motifHitsTotal)) + "</table>\n";
    {
        // Stacking puts both series in one column. A band has its count in one of them and zero in
        // the other, so it shows as a single bar in the colour of its side.
        Figure figure{.id = "window-gc", .title = "Windows by G+C",
                      .note = "Windows of " + std::to_string(options.window) + " letters in bands of 5 %; the bands within " +
                              std::to_string(options.screen.gcLowPercent) + "-" + std::to_string(options.screen.gcHighPercent) +
                              " % are green.",
                      .xTitle = "G+C %", .yTitle = "windows", .stacked = true};
        Series inside{.label = "within the range", .colour = "#55a868", .values = std::vector<double>(20, 0)};
        Series outside{.label = "outside the range", .colour = "#c44e52", .values = std::vector<double>(20, 0)};
        for (std::size_t band = 0; band < 20 && band < r.windowGcBands.size(); ++band) {
            // A band is within the range only if it lies in it whole. With a range of 42-60, the
            // band 40-45 is outside although part of it fits, and the bands from 45-50 to 55-60
            // are within.
            const bool within = static_cast<int>(5 * band) >= options.screen.gcLowPercent &&
                                static_cast<int>(5 * band + 5) <= options.screen.gcHighPercent;
            (within ? inside : outside).values[band] = static_cast<double>(r.windowGcBands[band]);
            figure.labels.push_back(std::to_string(5 * band) + "-" + std::to_string(5 * band + 5));
        }
        figure.series = {inside, outside};
        page.figures.push_back(std::move(figure));
    }
    if (r.records && !r.recordFigures.empty()) {
        // The list of record figures can be shorter than the record count; the note then says how
        // many records the chart covers.
        Figure figure{.id = "record-gc", .title = "G+C per record",
                      .note = r.recordCount > r.recordFigures.size() ? "The first " + std::to_string(r.recordFigures.size()) + " records." : "",
                      .xTitle = "G+C % (whole percents)", .yTitle = "records"};
        // One place for each whole percent from 0 to 100, so 101 in all.
        Series series{.label = "records", .colour = "#4c72b0", .values = std::vector<double>(101, 0)};
        for (const pool::RecordFigures& record : r.recordFigures) {
            // A record without any counted letter has no G+C share, and the division below would
            // be by zero.
            if (record.acgt == 0) continue;
            // Rounds to the nearest whole percent in integers, halves going up: 2 of 3 gives (400
            // + 3) / 6 = 67, and 1 of 8 gives (200 + 8) / 16 = 13. The index stays within 100 as
            // long as gc is not more than acgt.
            ++series.values[static_cast<std::size_t>((200 * record.gc + record.acgt) / (2 * record.acgt))];
        }
        // The empty percents at both ends are cut off so that the bars in use fill the chart. The
        // two indexes never cross, so at least one bar stays; if no record was counted, that is an
        // empty bar at 100.
        std::size_t low = 0, high = 100;
        while (low < high && series.values[low] == 0) ++low;
        while (high > low && series.values[high] == 0) --high;
        // The end of an iterator range is exclusive, so 1 is added to keep the bar at high. The
        // labels below run over the same low to high and so stay in step with the values.
        series.values = std::vector<double>(series.values.begin() + static_cast<std::ptrdiff_t>(low),
                                            series.values.begin() + static_cast<std::ptrdiff_t>(high) + 1);
        for (std::size_t p = low; p <= high; ++p) figure.labels.push_back(std::to_string(p));
        figure.series.push_back(std::move(series));
        page.figures.push_back(std::move(figure));
    }
    {
        Figure figure{.id = "runs", .title = "Runs of one letter", .xTitle = "letters in the run", .yTitle = "runs"};
        Series series{.label = "runs", .colour = "#8172b2", .values = {}};
        // The index is the length of a run, so place 0 is passed over. A histogram with fewer than
        // two places gives a chart without bars.
        for (std::size_t n = 1; n < r.runHistogram.size(); ++n) {
            figure.labels.push_back(std::to_string(n));
            series.values.push_back(static_cast<double>(r.runHistogram[n]));
        }
        figure.series.push_back(std::move(series));
        page.figures.push_back(std::move(figure));
    }
    return Render(page);
}

}  // namespace quenlix::cli
