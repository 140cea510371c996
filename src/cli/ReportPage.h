#pragma once
// The reports of recover and check as a page a user opens in a browser:
// one self-contained HTML file with its figures drawn by Chart.js, which
// is built into the program, so the page needs nothing beside it and no
// network. The numbers behind every figure are listed on the page too,
// under "Numbers behind the figures", as the charts hold them once drawn,
// with the pixels each chart painted.

#include <string>

#include "pool/Recovery.h"
#include "pool/SynthesisCheck.h"

namespace quenlix::cli {

// recover: reads per oligo, what became of the reads, the oligos read,
// rebuilt and missing stripe by stripe, and every missing oligo.
std::string RecoverReportPage(const pool::RecoverResult& result);

// check: windows by G+C band against the range, G+C per record, runs.
std::string CheckReportPage(const pool::CheckReport& report, const pool::CheckOptions& options);

// Whether a report's name asks for the page: it ends in ".html" or ".htm".
bool NamesPage(const std::string& name);

}  // namespace quenlix::cli
