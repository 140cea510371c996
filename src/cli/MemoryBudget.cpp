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

constexpr std::uint64_t kMostOligos = std::uint64_t{1} << pool::kHeaderAddressBits;

bool Fits(std::uint64_t bytes, int payloadBytes, int redundancyPercent) {
    return pool::PoolGeometry(bytes, payloadBytes, redundancyPercent).TotalOligos() <= kMostOligos;
}

std::string InputNameOf(const std::string& operand) {
    return operand == kStandardStream ? kStandardInputName : operand;
}

// The letters of an order sheet's line are its second column; its title
// line and empty lines hold none. Line ends and trailing spaces are no
// letters. As the pool reader takes them.
std::string_view OligoOf(std::string_view text) {
    if (text.find_first_of("\t,") != std::string_view::npos) text = pool::SequenceField(text);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

std::string Mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

std::uint64_t LargestPoolableSize(int length, int redundancyPercent) {
    const int payloadBytes = pool::PayloadBytesFor(length);
    // No pool holds more than a payload in each of its oligos: the search
    // stays below that, where the geometry is small to compute.
    std::uint64_t fits = 0;
    std::uint64_t failsAt = kMostOligos * static_cast<std::uint64_t>(payloadBytes) + 1;
    while (failsAt - fits > 1) {
        const std::uint64_t middle = fits + (failsAt - fits) / 2;
        (Fits(middle, payloadBytes, redundancyPercent) ? fits : failsAt) = middle;
    }
    return fits;
}

std::string TooLargeToPool(const std::string& inputName, int length, int redundancyPercent) {
    return inputName + ": more than " + std::to_string(LargestPoolableSize(length, redundancyPercent)) +
           " bytes, the most that " + std::to_string(kMostOligos) + " oligos hold at length " +
           std::to_string(length) + " with " + std::to_string(redundancyPercent) +
           " % redundancy; choose a greater --length";
}

void ReadOligosWithin(const std::string& operand, pool::OligoSet& oligos, const ReadProgressFunction& progress) {
    const std::string name = InputNameOf(operand);
    try {
        tools::SequenceReader reader(operand, tools::SequenceFormat::Auto);
        if (progress) progress(0, reader.Compressed() ? std::nullopt : reader.Size());
        std::string record;
        std::uint64_t letters = 0;
        for (std::uint64_t number = 1; reader.NextRecord(); ++number) {
            // Read in blocks into a record that may not grow past its budget.
            record.resize(kLongestOligoRecord + 1);
            std::size_t used = 0;
            for (std::size_t got; used < record.size() &&
                                  (got = reader.ReadLetters(record.data() + used, record.size() - used)) > 0;) {
                used += got;
            }
            if (used > kLongestOligoRecord) {
                throw FileError(name, "record " + std::to_string(number) + " holds more than " +
                                          std::to_string(kLongestOligoRecord) +
                                          " letters, the most simulate reads as one oligo");
            }
            const std::string_view oligo = OligoOf(std::string_view(record.data(), used));
            if (oligo.empty()) continue;
            letters += oligo.size();
            if (letters > kMostPoolLetters) {
                throw FileError(name, "more than " + std::to_string(kMostPoolLetters) +
                                          " letters of oligos, the most simulate holds in memory");
            }
            oligos.Add(oligo);
            if (progress && number % 1024 == 0) progress(reader.BytesConsumed(), std::nullopt);
        }
    } catch (const tools::SequenceReadError& error) {
        throw FileError(error.Source(), error.Reason());
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(name);
    }
}

std::string OutOfMemoryReason() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return "out of memory: the address space is limited to " + Mebibytes(limit.rlim_cur) + " (ulimit -v)";
    }
    return "out of memory: the system could give no more";
}

FileError OutOfMemory(const std::string& inputName) {
    return FileError(inputName, OutOfMemoryReason() + " while it was read");
}

}  // namespace quenlix::cli
