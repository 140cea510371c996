#include "cli/PoolCommands.h"

#include <unistd.h>

#include <cerrno>
#include <functional>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Errors.h"
#include "cli/HeldInputs.h"
#include "cli/Input.h"
#include "cli/MemoryBudget.h"
#include "cli/Output.h"
#include "cli/OrderSheets.h"
#include "cli/PrimerGuess.h"
#include "cli/Progress.h"
#include "cli/ReportPage.h"
#include "engine/Workers.h"
#include "platform/Names.h"
#include "pool/PoolLayout.h"
#include "pool/PoolWriter.h"
#include "pool/ReadSource.h"
#include "pool/Recovery.h"
#include "pool/Simulate.h"
#include "pool/SynthesisCheck.h"

namespace quenlix::cli {

namespace {

constexpr std::size_t kMissingPiecesShown = 8;

// "40-60": a range of whole percents.
pool::Screen ScreenOf(const Invocation& invocation) {
    pool::Screen screen;
    if (const std::optional<std::string> gc = invocation.Value("gc")) {
        int low = -1, high = -1, end = 0;
        // %n stores how many characters were read and is not counted in the return value, hence 2
        // and not 3. Comparing it with the whole size refuses trailing text: "40-60x" stops at 5
        // of 6. A negative high falls to low > high, as low is at least 0.
        if (std::sscanf(gc->c_str(), "%d-%d%n", &low, &high, &end) != 2 || end != static_cast<int>(gc->size()) ||
            low < 0 || high > 100 || low > high) {
            throw UsageError("--gc takes LO-HI, whole percents with 0 <= LO <= HI <= 100, such as 40-60");
        }
        screen.gcLowPercent = low;
        screen.gcHighPercent = high;
    }
    screen.maxRun = static_cast<int>(invocation.Integer("max-run", screen.maxRun));
    return screen;
}

// "FWD,REV": the two primers, A, C, G, T only.
std::pair<std::string, std::string> PrimersOf(const Invocation& invocation) {
    const std::optional<std::string> value = invocation.Value("primers");
    if (!value) return {};
    const std::size_t comma = value->find(',');
    // Both sides must hold a letter: in "ACGT," the comma is at 4 and the size is 5, so nothing
    // follows it.
    if (comma == std::string::npos || comma == 0 || comma + 1 == value->size() ||
        value->find(',', comma + 1) != std::string::npos) {
        throw UsageError("--primers takes FWD,REV: two primers separated by one comma");
    }
    std::pair<std::string, std::string> primers{value->substr(0, comma), value->substr(comma + 1)};
    for (const std::string& primer : {primers.first, primers.second}) {
        for (char c : primer) {
            if (c != 'A' && c != 'C' && c != 'G' && c != 'T') {
                throw UsageError("--primers: '" + primer + "' holds a letter other than A, C, G, T");
            }
        }
    }
    return primers;
}

// Both 0 and `most` are allowed. The message can name only the limits 1 and 1000, so a caller with
// another limit has to extend it.
double RateOf(const Invocation& invocation, const char* name, double fallback, double most) {
    const std::optional<std::string> text = invocation.Value(name);
    if (!text) return fallback;
    double value = 0;
    int end = 0;
    // The range test is negated as a whole so that "nan", which sscanf reads as a number, fails it
    // too.
    if (std::sscanf(text->c_str(), "%lf%n", &value, &end) != 1 || end != static_cast<int>(text->size()) ||
        !(value >= 0 && value <= most)) {
        throw UsageError(std::string("--") + name + " takes a number from 0 to " + (most == 1 ? "1" : "1000"));
    }
    return value;
}

std::string FinalComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a pool is made from, read once for its digest and once for its
// oligos. A regular file, standard input too, is read again from where it
// started; a pipe or a device is kept in memory for the second pass, up to
// `most` bytes, the largest file a pool holds, and refused as soon as it
// has more. A regular file larger than that is refused before a byte is read.
class InputSource : public pool::PoolSource {
public:
    // `mostRead`: the largest input read twice where it lies; `mostHeld`:
    // the largest kept in memory (a pipe, a device).
    InputSource(const std::string& operand, std::uint64_t mostRead, const std::function<std::string()>& tooLargeToRead,
                std::uint64_t mostHeld, const std::function<std::string()>& tooLargeToHold)
        : operand_(operand) {
        input_ = std::make_unique<Input>(operand);
        if (input_->Size()) {
            const off_t start = operand == kStandardStream ? ::lseek(STDIN_FILENO, 0, SEEK_CUR) : 0;
            if (start >= 0) {
                start_ = start;
                if (*input_->Size() - std::min<std::uint64_t>(*input_->Size(), static_cast<std::uint64_t>(start)) > mostRead) {
                    throw pool::PoolError(tooLargeToRead());
                }
                return;
            }
        }
        std::vector<std::uint8_t> block(1 << 20);
        for (std::size_t got; (got = input_->Read(block.data(), block.size())) > 0;) {
            if (memory_.size() + got > mostHeld) throw pool::PoolError(tooLargeToHold());
            memory_.insert(memory_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        }
        inMemory_ = true;
    }
    std::uint64_t Size() override {
        return inMemory_ ? memory_.size() : *input_->Size() - static_cast<std::uint64_t>(start_);
    }
    void Rewind() override {
        if (inMemory_) {
            position_ = 0;
            return;
        }
        input_.reset();
        if (operand_ == kStandardStream && ::lseek(STDIN_FILENO, start_, SEEK_SET) < 0) {
            FailWithErrno(kStandardInputName, errno);
        }
        input_ = std::make_unique<Input>(operand_);
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t n = inMemory_ ? ReadMemory(buffer, size) : input_->Read(buffer, size);
        if (progress_) progress_->Advance(n);
        return n;
    }
    const std::string& Name() const { return input_->Name(); }
    // The pool reads its file twice: once for the digest, once for the oligos.
    void Show(Progress& progress) {
        progress.SetTotal(2 * Size());
        progress_ = &progress;
    }

private:
    std::size_t ReadMemory(std::uint8_t* buffer, std::size_t size) {
        const std::size_t n = std::min(size, memory_.size() - position_);
        std::copy_n(memory_.data() + position_, n, buffer);
        position_ += n;
        return n;
    }

    std::string operand_;
    Progress* progress_ = nullptr;
    std::unique_ptr<Input> input_;
    off_t start_ = 0;  // where a regular standard input began
    std::vector<std::uint8_t> memory_;
    std::size_t position_ = 0;
    bool inMemory_ = false;
};

pool::PoolOptions PoolOptionsOf(const Invocation& invocation) {
    pool::PoolOptions options;
    if (invocation.Value("profile").value_or("illumina") == "nanopore") {
        options.profile = pool::kProfileNanopore;
        options.length = pool::kNanoporeDefaultLength;
    }
    options.length = static_cast<int>(invocation.Integer("length", options.length));
    options.redundancyPercent = static_cast<int>(invocation.Integer("redundancy", options.redundancyPercent));
    options.screen = ScreenOf(invocation);
    std::tie(options.forwardPrimer, options.reversePrimer) = PrimersOf(invocation);
    const std::string format = invocation.Value("format").value_or("fasta");
    // The CSV sheets are made from the TSV one as it is written.
    options.format = format == "lines"                                       ? pool::PoolTextFormat::Lines
                     : format == "tsv" || format == "csv" || format == "order" ? pool::PoolTextFormat::Tsv
                                                                               : pool::PoolTextFormat::Fasta;
    options.threads = static_cast<int>(invocation.threads);
    return options;
}

// The oligos' numbers when every name is the pool's stem, "_" and a
// number; none otherwise.
std::optional<std::vector<std::uint64_t>> MissingNumbers(const pool::RecoverResult& result) {
    const std::string stem = result.report.oligoStem + "_";
    std::vector<std::uint64_t> numbers;
    for (const std::string& name : result.missing) {
        if (result.report.oligoStem.empty() || !name.starts_with(stem) || name.size() == stem.size() ||
            name.find_first_not_of("0123456789", stem.size()) != std::string::npos) {
            return std::nullopt;
        }
        numbers.push_back(std::stoull(name.substr(stem.size())));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A short list on the terminal: the count, then runs of consecutive
// oligos as ranges ("photo.jpg_12-15"), the first few of them; the report
// lists every one.
void PrintMissing(const pool::RecoverResult& result);

std::optional<SheetKind> SheetKindOf(const Invocation& invocation) {
    const std::optional<std::string> format = invocation.Value("format");
    if (format == "csv") return SheetKind::kCsv;
    if (format == "order") return SheetKind::kOrder;
    return std::nullopt;
}

void PrintMissing(const pool::RecoverResult& result) {
    if (result.missing.empty()) return;
    std::vector<std::string> pieces;
    if (const std::optional<std::vector<std::uint64_t>> numbers = MissingNumbers(result)) {
        for (std::size_t i = 0; i < numbers->size();) {
            std::size_t j = i;
            while (j + 1 < numbers->size() && (*numbers)[j + 1] == (*numbers)[j] + 1) ++j;
            std::string piece = result.report.NameOf((*numbers)[i]);
            if (j > i) piece += "-" + result.report.NameOf((*numbers)[j]).substr(result.report.oligoStem.size() + 1);
            pieces.push_back(piece);
            i = j + 1;
        }
    } else {
        pieces = result.missing;
    }
    std::string names;
    for (std::size_t i = 0; i < pieces.size() && i < kMissingPiecesShown; ++i) names += (i ? ", " : " ") + pieces[i];
    std::fprintf(stderr, "quenlix-cli: recover: %zu missing oligos:%s", result.missing.size(), names.c_str());
    if (pieces.size() > kMissingPiecesShown) {
        std::fprintf(stderr, " and %zu more (--report lists them all)", pieces.size() - kMissingPiecesShown);
    }
    std::fprintf(stderr, "\n");
}

// The one rule for the name recover writes when no -o is given. The name
// comes from inside the pool, so whoever made the pool chose it: it is
// taken only as a plain file name in the current folder, of the kind a
// shell user expects a command to create there, never a path or a stream.
// Refused, with the reason, are:
//  - no name, ".", "..", and any name with a '/' (a path);
//  - a name beginning with '-': "-" would be standard output, and any other
//    reads as an option to the next command that is given it;
//  - a name beginning with '.': a hidden file, such as .bashrc or .profile,
//    which the user would neither see appear nor expect to be written;
//  - a name beginning or ending with a space, which no listing shows;
//  - control characters or bytes that are not UTF-8 (the file-name rule of
//    every message: DisplayName quotes exactly these).
std::optional<std::string> WhyRecordedNameIsRefused(const std::string& name) {
    if (name.empty()) return "it is empty";
    if (name == "." || name == ".." || name.find('/') != std::string::npos) return "it is not a plain file name";
    if (name.front() == '-') return "it begins with '-'";
    if (name.front() == '.') return "it begins with '.' (a hidden file)";
    if (name.front() == ' ' || name.back() == ' ') return "it begins or ends with a space";
    if (quenlix::DisplayName(name) != name) return "it holds control characters or bytes that are not UTF-8";
    return std::nullopt;
}

// QUENLIX_RECOVER_MEMORY=BYTES: the reads recover holds in memory before
// they go to a temporary file (in TMPDIR), for runs on a small machine and
// for the tests of that path.
// --pool ID: 1 to 16 hexadecimal digits.
std::optional<std::uint64_t> PoolIdOf(const Invocation& invocation) {
    const std::optional<std::string> text = invocation.Value("pool");
    if (!text) return std::nullopt;
    if (text->empty() || text->size() > 16 || text->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw UsageError("--pool takes a pool identifier of 1 to 16 hexadecimal digits");
    }
    return std::stoull(*text, nullptr, 16);
}

pool::RecoveryLimits RecoveryLimitsOf(const Invocation& invocation) {
    pool::RecoveryLimits limits;
    limits.threads = invocation.threads;
    limits.poolId = PoolIdOf(invocation);
    limits.spill = invocation.spill;
    if (const char* text = std::getenv("QUENLIX_RECOVER_MEMORY")) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(text, &end, 10);
        if (end != text && *end == '\0' && bytes > 0) limits.memoryBytes = static_cast<std::size_t>(bytes);
    }
    return limits;
}

}  // namespace

void CheckPoolCommand(const Invocation& invocation) {
    try {
        pool::CheckPoolOptions(PoolOptionsOf(invocation));
    } catch (const pool::PoolError& error) {
        throw UsageError(std::string("pool: ") + error.what());
    }
}

void CheckRecoverCommand(const Invocation& invocation) {
    PrimersOf(invocation);
    PoolIdOf(invocation);
}

void CheckCheckCommand(const Invocation& invocation) {
    ScreenOf(invocation);
    for (const std::string& motif : invocation.Values("motif")) {
        if (motif.empty() || motif.size() > 32 || motif.find_first_not_of("ACGT") != std::string::npos) {
            throw UsageError("--motif takes 1 to 32 letters A, C, G, T");
        }
    }
    if (invocation.Value("report") && invocation.operands.size() > 1) {
        throw UsageError("check: --report goes with one FILE only");
    }
}

void CheckSimulateCommand(const Invocation& invocation) {
    pool::SimulateOptions options;
    options.coverage = RateOf(invocation, "coverage", 10, 1000);
    // Read only to have their ranges checked; RunSimulate reads them again with the same limits.
    for (const char* name : {"dropout", "substitution", "insertion", "deletion", "reverse"}) RateOf(invocation, name, 0, 1);
    // RateOf lets 0 through, so the coverage needs this test of its own.
    if (!(options.coverage > 0)) throw UsageError("--coverage must be above 0");
}

int RunPool(const Invocation& invocation) {
    const pool::PoolOptions options = PoolOptionsOf(invocation);
    const std::string& operand = invocation.operands.front();
    try {
        const std::string outputName = invocation.Value("output").value_or(kStandardStream);
        const HeldInputs held({operand});
        held.RefuseOutput(outputName);
        const std::string inputName = operand == kStandardStream ? kStandardInputName : operand;
        const int plainLength = pool::PlainBodyLength(options);
        InputSource source(
            operand, LargestPoolableSize(plainLength, options.redundancyPercent),
            [&] { return TooLargeToPool(inputName, plainLength, options.redundancyPercent); },
            LargestHeldPoolSize(plainLength, options.redundancyPercent),
            [&] { return TooLargeToHold(inputName, plainLength, options.redundancyPercent); });
        Output out(outputName, invocation.Flag("force"), OutputKind::kText);
        const std::string name = operand == kStandardStream ? std::string() : FinalComponent(operand);
        std::optional<pool::PoolSummary> made;
        {
            Progress progress(source.Name(), std::nullopt);
            source.Show(progress);
            std::function<void(const char*, std::size_t)> write = [&](const char* data, std::size_t size) { out.Write(data, size); };
            std::optional<SheetWriter> sheet;
            if (const std::optional<SheetKind> kind = SheetKindOf(invocation)) {
                sheet.emplace(*kind, pool::OligoNameStem(name), write);
                write = [&sheet](const char* data, std::size_t size) { sheet->Write(data, size); };
            }
            made = pool::WritePool(source, name, options, write);
            if (sheet) sheet->Finish();
        }
        const pool::PoolSummary& summary = *made;
        out.Commit();
        if (!Quiet()) std::fprintf(stderr,
                     "quenlix-cli: pool: %" PRIu64 " bytes in %" PRIu64 " oligos of %d letters (%" PRIu64 " data, %" PRIu64
                     " redundancy, %" PRIu64 " header): %.3f bits per letter\n",
                     summary.fileBytes, summary.oligos(), summary.letters, summary.dataOligos, summary.redundancyOligos,
                     summary.headerOligos, summary.bitsPerLetter);
        return kExitSuccess;
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    } catch (const pool::PoolError& error) {
        std::fprintf(stderr, "quenlix-cli: pool: %s\n", error.what());
        return kExitDataFallsShort;
    } catch (const std::bad_alloc&) {
        ReportFileError(OutOfMemory(operand == kStandardStream ? kStandardInputName : operand));
        return kExitFileError;
    }
}

// The reads of every operand through one Recovery, up to its result; a
// failure is reported and its exit status given instead. `guess`, when
// given, keeps a sample of the reads. `onHeader` is told the header as
// soon as it is known; a FileError it throws ends the run there.
// After the reads, each stage of the work is shown by name on a terminal:
// at once when the reading was long enough to show its bar, else only
// once the stage has run a second.
std::optional<pool::RecoverResult> ReadAndRecover(const Invocation& invocation, const std::string& forward,
                                                  const std::string& reverse, PrimerGuess* guess, int& status,
                                                  const std::function<void(const pool::PoolHeader&)>& onHeader) {
    bool readingShown = false;
    std::optional<Stage> stage;
    pool::RecoveryLimits limits = RecoveryLimitsOf(invocation);
    limits.onHeader = onHeader;
    limits.profileErrors = invocation.Value("report").has_value();
    limits.onStage = [&](std::string_view name) {
        stage.reset();
        stage.emplace("recover: " + std::string(name), readingShown);
    };
    pool::Recovery recovery(forward, reverse, limits);
    // Reads beyond the memory budget go to a temporary file: a failure there
    // is a file error of its own, never blamed on the reads.
    auto spillFailed = [&status](const pool::SpillError& error) {
        std::fprintf(stderr, "quenlix-cli: recover: %s; nothing written\n", error.what());
        status = kExitFileError;
        return std::nullopt;
    };
    for (const std::string& operand : invocation.operands) {
        try {
            // The records are parsed on the run's threads: the same reads, in the same order.
            pool::ReadSource reads(operand, {engine::ThreadsFor(invocation.threads)});
            Progress progress(operand == kStandardStream ? kStandardInputName : operand, reads.Size());
            std::uint64_t shown = 0, count = 0;
            std::string_view sequence;
            while (reads.Next(sequence)) {
                recovery.AddRead(sequence);
                if (guess) guess->Offer(sequence);
                if (++count % 1024 == 0) {
                    progress.Advance(reads.BytesConsumed() - shown);
                    shown = reads.BytesConsumed();
                }
            }
            readingShown = readingShown || progress.EverDrawn();
        } catch (const pool::SpillError& error) {
            return spillFailed(error);
        } catch (const std::runtime_error& error) {
            ReportFileError(FileError(operand == kStandardStream ? kStandardInputName : operand, error.what()));
            status = kExitFileError;
            return std::nullopt;
        } catch (const std::bad_alloc&) {
            ReportFileError(OutOfMemory(operand == kStandardStream ? kStandardInputName : operand));
            status = kExitFileError;
            return std::nullopt;
        }
    }
    try {
        std::optional<pool::RecoverResult> result = recovery.Finish();
        stage.reset();
        return result;
    } catch (const FileError& error) {
        stage.reset();
        ReportFileError(error);
        status = kExitFileError;
        return std::nullopt;
    } catch (const pool::SpillError& error) {
        stage.reset();
        return spillFailed(error);
    } catch (const std::bad_alloc&) {
        stage.reset();
        std::fprintf(stderr, "quenlix-cli: recover: %s while the file was rebuilt; nothing written\n",
                     OutOfMemoryReason().c_str());
        status = kExitFileError;
        return std::nullopt;
    }
}

bool ReadsAgain(const Invocation& invocation) {
    return std::find(invocation.operands.begin(), invocation.operands.end(), kStandardStream) == invocation.operands.end();
}

int RunRecover(const Invocation& invocation) {
    const auto [forward, reverse] = PrimersOf(invocation);
    // The outputs named on the command line are made ready before any read
    // is taken, so that one that exists refuses the run at once, not after
    // minutes of work.
    std::optional<Output> out, report;
    const HeldInputs held(invocation.operands);
    try {
        for (const char* output : {"output", "report"}) {
            if (const std::optional<std::string> name = invocation.Value(output)) held.RefuseOutput(*name);
        }
        if (const std::optional<std::string> name = invocation.Value("output")) out.emplace(*name, invocation.Flag("force"));
        if (const std::optional<std::string> name = invocation.Value("report")) {
            report.emplace(*name, invocation.Flag("force"), OutputKind::kText);
        }
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    }
    // Without -o, the name the header records is opened as soon as the
    // header is known: one that exists refuses the run before the heavy
    // stages. A name that is no plain file name is refused at the end,
    // with the report written.
    const bool outputGiven = invocation.Value("output").has_value();
    std::string recordedOpened;
    const auto openRecorded = [&](const pool::PoolHeader& header) {
        if (outputGiven || header.name == recordedOpened) return;
        if (header.name.empty() || WhyRecordedNameIsRefused(header.name)) return;
        held.RefuseOutput(header.name);
        out.emplace(header.name, invocation.Flag("force"));
        recordedOpened = header.name;
    };
    int status = kExitSuccess;
    PrimerGuess guess;
    const bool primersGiven = invocation.Value("primers").has_value();
    std::optional<pool::RecoverResult> finished =
        ReadAndRecover(invocation, forward, reverse, primersGiven ? nullptr : &guess, status, openRecorded);
    if (!finished) return status;
    // Primed reads read without their primers hold no header that can be
    // found: the primers are found from the reads, and files are read
    // again with them; standard input, which cannot be, gets the advice.
    std::string advice;
    if (finished->outcome == pool::RecoverOutcome::NoPool && !primersGiven) {
        if (const auto primers = guess.Guess()) {
            const std::string option = "--primers " + primers->first + "," + primers->second;
            if (!ReadsAgain(invocation)) {
                advice = "quenlix-cli: recover: the reads look primed; run again with " + option + "\n";
            } else {
                if (!Quiet()) std::fprintf(stderr, "quenlix-cli: recover: the reads look primed: reading them again with %s\n", option.c_str());
                finished = ReadAndRecover(invocation, primers->first, primers->second, nullptr, status, openRecorded);
                if (!finished) return status;
                // The header tells which primer came first where their lengths differ.
                const auto turned = finished->headerRead && finished->outcome != pool::RecoverOutcome::Recovered
                                        ? PrimerGuess::InRecordedOrder(*primers, finished->header.forwardPrimerLength,
                                                                       finished->header.reversePrimerLength)
                                        : std::nullopt;
                if (turned) {
                    if (!Quiet()) {
                        std::fprintf(stderr, "quenlix-cli: recover: the pool records them the other way round: reading again with --primers %s,%s\n",
                                     turned->first.c_str(), turned->second.c_str());
                    }
                    finished = ReadAndRecover(invocation, turned->first, turned->second, nullptr, status, openRecorded);
                }
                if (!finished) return status;
            }
        }
    }
    const pool::RecoverResult& result = *finished;
    try {
        // The report, ready since before the reads, is put in place last, once
        // the file is: a run that fails to write the file leaves an earlier
        // report as it was.
        if (report) {
            const auto write = [&](std::string_view text) { report->Write(text.data(), text.size()); };
            std::string reportName = *invocation.Value("report");
            if (NamesGzip(reportName)) reportName.resize(reportName.size() - 3);
            if (NamesPage(reportName)) {
                write(RecoverReportPage(result));
            } else if (reportName.ends_with(".json")) {
                pool::WriteReportJson(result, write);
            } else {
                pool::WriteReportTsv(result, write);
            }
        }
        const auto commitReport = [&] {
            if (report) report->Commit();
        };
        if (result.outcome != pool::RecoverOutcome::Recovered) {
            commitReport();
            std::fprintf(stderr, "quenlix-cli: recover: %s; nothing written\n%s", result.message.c_str(), advice.c_str());
            PrintMissing(result);
            return kExitDataFallsShort;
        }
        if (!outputGiven) {
            if (result.header.name.empty()) {
                commitReport();
                std::fprintf(stderr, "quenlix-cli: recover: the pool records no file name; give -o OUT\n");
                return kExitUsage;
            }
            if (const std::optional<std::string> why = WhyRecordedNameIsRefused(result.header.name)) {
                commitReport();
                std::fprintf(stderr,
                             "quenlix-cli: recover: the pool's recorded name %s is not written by itself: %s; give -o "
                             "OUT\n",
                             QuotedName(result.header.name).c_str(), why->c_str());
                return kExitUsage;
            }
            if (recordedOpened != result.header.name) {
                held.RefuseOutput(result.header.name);
                out.emplace(result.header.name, invocation.Flag("force"));
            }
        }
        result.file.WriteTo([&](const std::uint8_t* data, std::size_t size) { out->Write(data, size); });
        out->Commit();
        commitReport();
        const pool::RecoverReport& r = result.report;
        if (!Quiet()) std::fprintf(stderr,
                     "quenlix-cli: recover: %s: %" PRIu64 " bytes, digest checked; %" PRIu64 " reads, %" PRIu64
                     " used, %" PRIu64 " oligos rebuilt from redundancy\n",
                     quenlix::DisplayName(out->Name()).c_str(), result.file.Size(), r.readsRead, r.readsUsed, r.oligosRebuilt);
        return kExitSuccess;
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    }
}

// check reads standard input when no FILE is given; several FILEs give one
// report each, in their order: in text each after a line "file<TAB>NAME",
// in JSON as an array. The exit status is 3 when any of them falls short.
int RunCheck(const Invocation& invocation) {
    pool::CheckOptions options;
    options.window = static_cast<int>(invocation.Integer("window", options.window));
    options.screen = ScreenOf(invocation);
    options.motifs = invocation.Values("motif");
    options.totalsOnly = invocation.Flag("summary");
    options.threads = invocation.threads;
    const std::vector<std::string> operands =
        invocation.operands.empty() ? std::vector<std::string>{kStandardStream} : invocation.operands;
    const bool several = operands.size() > 1;
    const bool json = invocation.Flag("json");
    std::string operand = operands.front();
    try {
        const HeldInputs held(operands);
        held.RefuseOutput(kStandardStream);
        // Ready before the input is read: a page that exists refuses the run at once.
        std::optional<Output> page;
        if (const std::optional<std::string> name = invocation.Value("report")) {
            held.RefuseOutput(*name);
            page.emplace(*name, invocation.Flag("force"), OutputKind::kText);
        }
        Output out(kStandardStream, false);
        bool allPass = true;
        std::optional<pool::CheckReport> checked;
        for (std::size_t i = 0; i < operands.size(); ++i) {
            operand = operands[i];
            {
                Progress progress(operand == kStandardStream ? kStandardInputName : operand, std::nullopt);
                std::uint64_t shown = 0;
                options.progress = [&](std::uint64_t read, std::optional<std::uint64_t> total) {
                    if (total) progress.SetTotal(*total);
                    progress.Advance(read - shown);
                    shown = read;
                };
                checked = pool::CheckSequences(operand, options);
            }
            const pool::CheckReport& report = *checked;
            allPass &= report.allPass();
            if (!json) {
                if (several) {
                    out.Write("file\t" + quenlix::DisplayName(operand == kStandardStream ? kStandardInputName : operand) + "\n");
                }
                out.Write(pool::CheckText(report, options));
                continue;
            }
            std::string text = pool::CheckJson(report, options);
            if (several) {
                text.pop_back();  // the line end: the array's comma or bracket follows
                text = (i == 0 ? "[\n" : ",\n") + text + (i + 1 == operands.size() ? "\n]\n" : "");
            }
            out.Write(text);
        }
        out.Commit();
        if (page) {
            page->Write(CheckReportPage(*checked, options));  // one FILE only, as the command line checks
            page->Commit();
        }
        return allPass ? kExitSuccess : kExitDataFallsShort;
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    } catch (const std::runtime_error& error) {
        ReportFileError(FileError(operand == kStandardStream ? kStandardInputName : operand, error.what()));
        return kExitFileError;
    } catch (const std::bad_alloc&) {
        ReportFileError(OutOfMemory(operand == kStandardStream ? kStandardInputName : operand));
        return kExitFileError;
    }
}

int RunSimulate(const Invocation& invocation) {
    pool::SimulateOptions options;
    options.seed = static_cast<std::uint64_t>(invocation.Integer("seed", 1));
    options.coverage = RateOf(invocation, "coverage", 10, 1000);
    options.dropout = RateOf(invocation, "dropout", 0, 1);
    options.substitution = RateOf(invocation, "substitution", 0, 1);
    options.insertion = RateOf(invocation, "insertion", 0, 1);
    options.deletion = RateOf(invocation, "deletion", 0, 1);
    options.reverse = RateOf(invocation, "reverse", 0, 1);
    options.fastq = invocation.Flag("fastq");
    if (invocation.Value("profile").value_or("plain") == "nanopore") options.profile = pool::ReadProfile::kNanopore;
    options.threads = invocation.threads;
    const std::string& operand = invocation.operands.front();
    const std::string outputName = invocation.Value("output").value_or(kStandardStream);
    const HeldInputs held({operand});
    pool::OligoSet oligos;
    std::optional<Output> out;
    try {
        held.RefuseOutput(outputName);
        // Ready before the pool is read: an output that exists refuses the run at once.
        out.emplace(outputName, invocation.Flag("force"), OutputKind::kText);
        Progress progress(operand == kStandardStream ? kStandardInputName : operand, std::nullopt);
        std::uint64_t shown = 0;
        ReadOligosWithin(operand, oligos, [&](std::uint64_t read, std::optional<std::uint64_t> total) {
            if (total) progress.SetTotal(*total);
            progress.Advance(read - shown);
            shown = read;
        });
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    }
    try {
        // The bar counts lines: a read is two of them in FASTA, four in FASTQ.
        Progress progress("simulate: reads", std::nullopt);
        options.readCount = [&](std::uint64_t reads) { progress.SetTotal(reads * (options.fastq ? 4 : 2)); };
        const pool::SimulateSummary summary = pool::Simulate(oligos, options, [&](const char* data, std::size_t size) {
            out->Write(data, size);
            progress.Advance(static_cast<std::uint64_t>(std::count(data, data + size, '\n')));
        });
        out->Commit();
        if (!Quiet()) std::fprintf(stderr, "quenlix-cli: simulate: %" PRIu64 " oligos, %" PRIu64 " lost, %" PRIu64 " reads\n",
                     summary.oligos, summary.lost, summary.reads);
        return kExitSuccess;
    } catch (const FileError& error) {
        ReportFileError(error);
        return kExitFileError;
    } catch (const std::invalid_argument& error) {
        ReportUsageError(UsageError(std::string("simulate: ") + error.what(), "simulate"));
        return kExitUsage;
    }
}

}  // namespace quenlix::cli
