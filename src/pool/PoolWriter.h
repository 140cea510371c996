#pragma once
// From a file to the oligos of its pool, streaming: the file is read twice
// (once for a fast hash of its content, from which the pool identifier is
// made, once for the oligos and the SHA-256 digest that the header oligos,
// written last, carry), a round of stripes at a time, so memory stays flat
// whatever the file's size.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {

enum class PoolTextFormat { Fasta, Lines, Tsv };

// The nanopore profile's default body: a plain body of 160 letters in the
// inner code.
inline constexpr int kNanoporeDefaultLength = 204;

struct PoolOptions {
    // Letters of a body. With the nanopore profile, those of the inner
    // code's letters; the plain body they carry is the longest that fits.
    int length = 150;
    int redundancyPercent = 10;
    Screen screen;
    std::string forwardPrimer;
    std::string reversePrimer;
    PoolTextFormat format = PoolTextFormat::Fasta;
    int threads = 0;  // 0: engine::ThreadsFor's rule
    int formatVersion = kFormatVersion;  // 1 writes the header as version 1 did
    int profile = kProfileIllumina;      // kProfileNanopore: bodies in the inner code for indels (version 2)
};

// A file read from its start as often as asked.
class PoolSource {
public:
    virtual ~PoolSource() = default;
    virtual std::uint64_t Size() = 0;
    virtual void Rewind() = 0;
    // Fills the buffer unless the file ends; returns the bytes read.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
};

struct PoolSummary {
    std::uint64_t fileBytes = 0;
    std::uint64_t dataOligos = 0;
    std::uint64_t redundancyOligos = 0;
    std::uint64_t headerOligos = 0;
    std::uint64_t oligos() const { return dataOligos + redundancyOligos + headerOligos; }
    double bitsPerLetter = 0;
    std::uint64_t poolId = 0;
    int letters = 0;  // of each body as written
};

// Thrown for parameters or primers that cannot make a pool, and for the
// (astronomically rare) oligo that none of the 256 scramblings fits.
class PoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The letters of the plain body of section 2 of the format: `length`, or
// with the nanopore profile the longest plain body that many letters of the
// inner code carry.
int PlainBodyLength(const PoolOptions& options);

// Checks the options before any file is read; throws PoolError.
void CheckPoolOptions(const PoolOptions& options);

// `name` is the final path component recorded for recovery; `write`
// receives the pool's text in order, in pieces, one call at a time but not
// always on the calling thread (an exception it throws ends the pool).
PoolSummary WritePool(PoolSource& source, const std::string& name, const PoolOptions& options,
                      const std::function<void(const char*, std::size_t)>& write);

// The name a pool's oligos go by in FASTA and the order sheet: the file's
// name with every byte outside [A-Za-z0-9._-] made '_'.
std::string OligoNameStem(const std::string& fileName);

// The digits of every oligo's index in its name (STEM_INDEX): those of the
// last index, the header oligos counted, so that the names, zero-padded to
// it, sort in pool order. The same for the writer and for recover, from the
// header alone (its digest aside).
std::size_t OligoIndexWidth(const PoolHeader& header);

}  // namespace quenlix::pool
