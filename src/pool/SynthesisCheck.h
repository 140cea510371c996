#pragma once
// A synthesis-constraint report of a DNA text, FASTA or FASTQ (plain or
// gzip): letters outside A, C, G, T; G+C overall, per window and per
// record; runs of one letter; motifs on both strands; and the share of
// windows and records that pass. Streams: memory stays flat whatever the
// input's size (about two windows' letters).
//
// Windows tile each record (a DNA text is one record) from its first
// letter, `window` letters each; when the record's length is no multiple,
// the letters left over join the last whole window, which is then longer
// (a record shorter than a window is one window). A window or record passes when its G+C share lies
// within the range, no run inside it is longer than the longest allowed,
// it holds only A, C, G, T, and no motif (on either strand) starts in it.
// G+C is the share of G and C among the A, C, G, T letters. Positions are
// 1-based within their record. Only upper-case letters belong to the code.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pool/PoolFormat.h"

namespace quenlix::pool {

struct CheckOptions {
    int window = 150;
    Screen screen;
    std::vector<std::string> motifs;  // up to 32 letters each, A, C, G, T
    // The letter-by-letter loop alone, the reference that the faster
    // block loop is held to; the figures are the same either way.
    bool letterByLetter = false;
    // The text and JSON reports give the verdict and the totals only, not
    // the lists (runs, bands, motifs, records).
    bool totalsOnly = false;
    // Threads for FASTA and FASTQ (0: engine::ThreadsFor's rule; 1: the
    // calling thread alone). The report is the same on any number.
    unsigned threads = 0;
    // The bytes of the parts that threads take of a plain file (0: a few
    // MiB). Tests make them small, to put many part boundaries in a
    // small input; the figures are the same on any size.
    std::size_t partBytes = 0;
    // Called as the input is read, for a progress bar: the bytes read so
    // far, and the bytes to read when known (a plain regular file).
    std::function<void(std::uint64_t read, std::optional<std::uint64_t> total)> progress;
};

struct Place {
    std::string record;       // empty for a DNA text
    std::uint64_t position = 0;  // 1-based
};

struct MotifHit {
    std::size_t motif = 0;  // index into CheckOptions::motifs
    char strand = '+';      // '-' where the reverse complement occurs
    Place place;
};

struct RecordFigures {
    std::string name;
    std::uint64_t length = 0;
    std::uint64_t gc = 0, acgt = 0;
    std::uint64_t longestRun = 0;
    bool passes = true;
};

struct CheckReport {
    bool records = false;  // FASTA or FASTQ (else one DNA text)
    std::uint64_t letters = 0;
    std::uint64_t acgt = 0, gc = 0;
    std::uint64_t otherLetters = 0;
    Place firstOther;
    std::uint64_t longestRun = 0;
    char longestRunLetter = 0;
    Place longestRunStart;
    std::vector<std::uint64_t> runHistogram;  // [n]: runs of exactly n letters
    std::uint64_t windows = 0, windowsPassing = 0;
    double windowGcLow = 0, windowGcHigh = 0;  // percent, over windows with letters
    // 20 bands of 5 percent; a share on an edge counts in the band nearer
    // to 50 % (60.00 in 55-60, 40.00 in 40-45).
    std::vector<std::uint64_t> windowGcBands;
    std::vector<RecordFigures> recordFigures;  // the first kMaxRecordsListed
    std::uint64_t recordCount = 0, recordsPassing = 0;
    std::vector<MotifHit> motifHits;
    std::uint64_t motifHitsTotal = 0;  // hits beyond kMaxMotifHits are counted, not listed
    bool allPass() const;
};

inline constexpr std::size_t kMaxMotifHits = 10000;
inline constexpr std::size_t kMaxRecordsListed = 100000;  // beyond, records are counted, not listed

// Throws std::invalid_argument for a bad motif; std::runtime_error for an
// input that cannot be read.
CheckReport CheckSequences(const std::string& path, const CheckOptions& options);

std::string CheckText(const CheckReport& report, const CheckOptions& options);
// 100 x part / whole with two decimals, as printf's "%.2f" writes it; 0.00
// when whole is 0.
std::string PercentText(std::uint64_t part, std::uint64_t whole);
std::string CheckJson(const CheckReport& report, const CheckOptions& options);

}  // namespace quenlix::pool
