#pragma once
// The memory of the commands whose memory grows with what they read: each
// has one budget, checked where its input can grow, so that an input meant
// to exhaust memory (a pipe without end, a gzip of gigabytes of one letter,
// a record without a line end) is refused with a message naming the input
// and the limit, never a crash or "std::bad_alloc".
//
//  - pool reads a regular file twice where it lies, up to the largest file
//    any pool of its options holds; an input that cannot be read twice (a
//    pipe, a device) it keeps in memory, up to the largest file a pool of
//    22-bit addresses holds, and refuses it as soon as it has read past
//    that: a larger pool is made from a regular file.
//  - simulate keeps the oligos of a pool: each record at most
//    kLongestOligoRecord letters, all of them at most kMostPoolLetters.
//  - Everything else streams; should memory still run out (a limit set by
//    ulimit -v, say), OutOfMemory names the input and that limit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/Errors.h"
#include "pool/ReadSource.h"
#include "pool/Simulate.h"

namespace quenlix::cli {

// pool: the largest file a pool of oligos of `length` letters with
// `redundancyPercent` holds: up to 2^30 oligos, those past 2^22 with a
// payload byte given to the address, as the pool writer makes them.
std::uint64_t LargestPoolableSize(int length, int redundancyPercent);
// pool: the largest input kept in memory (a pipe, a device): what a pool
// of oligos addressed by 22 bits holds.
std::uint64_t LargestHeldPoolSize(int length, int redundancyPercent);

// The messages for a file too large to pool, and for a pipe or a device
// too large to keep, naming the input and the limit.
std::string TooLargeToPool(const std::string& inputName, int length, int redundancyPercent);
std::string TooLargeToHold(const std::string& inputName, int length, int redundancyPercent);

// simulate: the letters of one record (the longest oligo a pool makes is
// 200 letters and two primers of 255; an order sheet's line holds more
// than its oligo) and of all the records together.
inline constexpr std::size_t kLongestOligoRecord = pool::kLongestOligoRecord;
inline constexpr std::uint64_t kMostPoolLetters = (std::uint64_t{1} << 22) * 1024;

// Reads the oligos of `operand` (FASTA, FASTQ, one a line, an order sheet;
// plain or gzip) within the budget above. Throws FileError naming the
// input and the limit passed.
// `progress`, when given, hears of the bytes read (and first of the size
// to read, when known).
using ReadProgressFunction = std::function<void(std::uint64_t read, std::optional<std::uint64_t> total)>;
void ReadOligosWithin(const std::string& operand, pool::OligoSet& oligos, const ReadProgressFunction& progress = {});

// The error for memory that ran out while `inputName` was read: names the
// input and the limit (the address-space limit when one is set).
FileError OutOfMemory(const std::string& inputName);
// The same without an input, for the last resort in main.
std::string OutOfMemoryReason();

}  // namespace quenlix::cli
