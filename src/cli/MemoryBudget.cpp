/*
 * Works out how large an input may be, and reads oligos under a cap on their letters. The two
 * Largest functions turn a yes-or-no test on the pool geometry into a size by bisection, and the
 * TooLarge messages call them, so the figure shown is the one computed for the same length and
 * redundancy. ReadOligosWithin adds one record at a time to the caller's set and turns the
 * reader's failures into FileError with the input's name.
 */
#include "cli/MemoryBudget.h"

#include <sys/resource.h>

#include <string_view>

#include "cli/Input.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"
#include "pool/ReadSource.h"
#include "tools/SequenceReader.h"

namespace quenlix::cli {

namespace {

constexpr std::uint64_t kMostHeldOligos = std::uint64_t{1} << pool::kHeaderAddressBits;
constexpr std::uint64_t kMostOligos = std::uint64_t{1} << pool::kWidestDataAddressBits;

bool FitsNarrow(std::uint64_t bytes, int length, int redundancyPercent) {
    return pool::PoolGeometry::TotalOligosOf(bytes, pool::PayloadBytesFor(length), redundancyPercent) <= kMostHeldOligos;
}

// The pool writer's own rule: 22-bit addresses while they suffice, else
// the data oligos' payload a byte shorter and addresses up to 30 bits.
bool FitsWide(std::uint64_t bytes, int length, int redundancyPercent) {
    if (FitsNarrow(bytes, length, redundancyPercent)) return true;
    // One oligo past the narrow limit makes DataLayout give the layout for wide addresses; its
    // payload then counts for the whole size.
    const int widePayload = pool::DataLayout(length, kMostHeldOligos + 1).payloadBytes;
    return pool::PoolGeometry::TotalOligosOf(bytes, widePayload, redundancyPercent) <= kMostOligos;
}

// The last size for which `fits` holds, below `failsAt`.
template <typename Fits>
std::uint64_t LastSizeThat(Fits fits, std::uint64_t failsAt) {
    // `fitting` is a size taken to fit (0 itself is not tested) and `failsAt` one that does not,
    // so `fits` must change from true to false just once between them. With failsAt 9 and 5 the
    // last size that fits, the middles are 4, 6 and 5, and 5 is returned.
    std::uint64_t fitting = 0;
    while (failsAt - fitting > 1) {
        const std::uint64_t middle = fitting + (failsAt - fitting) / 2;
        (fits(middle) ? fitting : failsAt) = middle;
    }
    return fitting;
}

std::string InputNameOf(const std::string& operand) {
    return operand == kStandardStream ? kStandardInputName : operand;
}

std::string Mebibytes(std::uint64_t bytes) {
    // Rounds down: 1572864 bytes print as 1 MiB.
    return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

std::uint64_t LargestPoolableSize(int length, int redundancyPercent) {
    // No pool holds more than a payload in each of its oligos: the search
    // stays below that, where the geometry is small to compute.
    const auto payloadBytes = static_cast<std::uint64_t>(pool::PayloadBytesFor(length));
    return LastSizeThat([&](std::uint64_t bytes) { return FitsWide(bytes, length, redundancyPercent); },
                        kMostOligos * payloadBytes + 1);
}

std::uint64_t LargestHeldPoolSize(int length, int redundancyPercent) {
    const auto payloadBytes = static_cast<std::uint64_t>(pool::PayloadBytesFor(length));
    // The added 1 turns the most that could ever fit into a size that surely fails, as the search
    // requires of its upper end.
    return LastSizeThat([&](std::uint64_t bytes) { return FitsNarrow(bytes, length, redundancyPercent); },
                        kMostHeldOligos * payloadBytes + 1);
}

std::string TooLargeToPool(const std::string& inputName, int length, int redundancyPercent) {
    return inputName + ": more than " + std::to_string(LargestPoolableSize(length, redundancyPercent)) +
           " bytes, the most that " + std::to_string(kMostOligos) + " oligos hold at length " +
           std::to_string(length) + " with " + std::to_string(redundancyPercent) +
           " % redundancy; choose a greater --length";
}

std::string TooLargeToHold(const std::string& inputName, int length, int redundancyPercent) {
    return inputName + ": more than " + std::to_string(LargestHeldPoolSize(length, redundancyPercent)) +
           " bytes, the most that " + std::to_string(kMostHeldOligos) + " oligos hold at length " +
           std::to_string(length) + " with " + std::to_string(redundancyPercent) +
           " % redundancy, and so the most that pool keeps in memory from a pipe or a device; "
           "pool a regular file for more";
}

void ReadOligosWithin(const std::string& operand, pool::OligoSet& oligos, const ReadProgressFunction& progress) {
    const std::string name = InputNameOf(operand);
    try {
        // The reader recover reads its reads with: the same records, order
        // sheets and budget per record.
        pool::ReadSource reader(operand);
        if (progress) progress(0, reader.Size());
        std::uint64_t letters = 0;
        std::string_view oligo;
        for (std::uint64_t number = 1; reader.Next(oligo); ++number) {
            letters += oligo.size();
            // Checked before Add, so the record that passes the limit is not stored. Exactly 2^22
            // * 1024 = 4294967296 letters still pass; one more is refused.
            if (letters > kMostPoolLetters) {
                throw FileError(name, "more than " + std::to_string(kMostPoolLetters) +
                                          " letters of oligos, the most simulate holds in memory");
            }
            oligos.Add(oligo);
            // Counting starts at 1, so the first report comes after 1024 records; a shorter input
            // reports nothing beyond the opening call.
            if (progress && number % 1024 == 0) progress(reader.BytesConsumed(), std::nullopt);
        }
    } catch (const pool::RecordTooLong& error) {
        throw FileError(name, "record " + std::to_string(error.record) + " holds more than " +
                                  std::to_string(kLongestOligoRecord) + " letters, the most simulate reads as one oligo");
    } catch (const FileError&) {
        // FileError is a runtime_error too, so it must be caught ahead of the next handler, which
        // would put this input's name in place of its own.
        throw;
    } catch (const std::runtime_error& error) {
        throw FileError(name, error.what());
    } catch (const std::bad_alloc&) {
        // bad_alloc is no runtime_error and needs a handler of its own; `oligos` keeps the records
        // added so far.
        throw OutOfMemory(name);
    }
}

std::string OutOfMemoryReason() {
    rlimit limit{};
    // A failed query and an unlimited address space both fall through to the general message.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return "out of memory: the address space is limited to " + Mebibytes(limit.rlim_cur) + " (ulimit -v)";
    }
    return "out of memory: the system could give no more";
}

FileError OutOfMemory(const std::string& inputName) {
    return FileError(inputName, OutOfMemoryReason() + " while it was read");
}

}  // namespace quenlix::cli
