/*
 * Runs one input through the plain kernel set and through each available set, and ends the process
 * at the first difference. The same bytes serve as binary data for encoding and counting and as
 * letters for the other three jobs, so text with characters that are no letters is compared too.
 * Nothing is kept between calls: every comparison makes its own pair of outputs.
 */
#include "kernels/KernelCheck.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernels/KernelSet.h"

namespace quenlix::kernels {

namespace {

// The size reported is that of the whole input, even where a job leaves a remainder unread.
[[noreturn]] void Mismatch(const KernelSet& set, const char* job, std::size_t size) {
    std::fprintf(stderr, "kernel set %s: %s of %zu input bytes differs from the plain reference\n", set.name, job,
                 size);
    std::abort();
}

// Both outputs of a job start filled with the same bytes and reach past the
// output, so a kernel that writes where it should not shows up as a
// difference too.

void CompareEncode(const KernelSet& set, const std::uint8_t* data, std::size_t size) {
    std::vector<char> expected(4 * size + 16, '~');
    // Copied before either kernel runs, so that both start from the same fill; a copy made after
    // the reference had written would hide output that the tested set leaves out.
    std::vector<char> got(expected);
    PlainKernels().encode(data, size, expected.data());
    set.encode(data, size, got.data());
    if (expected != got) {
        Mismatch(set, "encode", size);
    }
}

void CompareDecode(const KernelSet& set, const char* text, std::size_t size) {
    // An incomplete last group is left out: 7 bytes make one group, and fewer than 4 make none,
    // which leaves just the 16 filler bytes to compare.
    const std::size_t groups = size / 4;
    std::vector<std::uint8_t> expected(groups + 16, 0xA5);
    std::vector<std::uint8_t> got(expected);
    PlainKernels().decode(text, groups, expected.data());
    set.decode(text, groups, got.data());
    if (expected != got) {
        Mismatch(set, "decode", size);
    }
}

void CompareTranscribe(const KernelSet& set, const char* text, std::size_t size) {
    std::vector<char> expected(size + 16, '~');
    std::vector<char> got(expected);
    const std::size_t expectedEnd = PlainKernels().transcribe(text, size, expected.data());
    const std::size_t gotEnd = set.transcribe(text, size, got.data());
    // The returned end is compared as well, because the transcription job hands its sink exactly
    // that many bytes of a block.
    if (expectedEnd != gotEnd || expected != got) {
        Mismatch(set, "transcribe", size);
    }
}

void CompareTranslate(const KernelSet& set, const char* text, std::size_t size) {
    const std::size_t codons = size / 3;
    // The 16 bytes beyond the room exist even for zero codons, so stepping back 16 from the end
    // stays within the buffer.
    std::vector<char> expected(kLabelRoom * codons + 16, '~');
    std::vector<char> got(expected);
    const std::size_t expectedLength = PlainKernels().translate(text, codons, expected.data());
    const std::size_t gotLength = set.translate(text, codons, got.data());
    // Past the labels a kernel may use the room it was given, not more.
    if (expectedLength != gotLength ||
        !std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(expectedLength), got.begin()) ||
        !std::equal(expected.end() - 16, expected.end(), got.end() - 16)) {
        Mismatch(set, "translate", size);
    }
}

void CompareCount(const KernelSet& set, const std::uint8_t* data, std::size_t size) {
    std::array<std::int64_t, 256> expected{};
    // A byte value seen three times must end at 10; a kernel that stored its counts instead of
    // adding them would leave 3.
    expected.fill(7);  // counts are added to what the caller holds
    std::array<std::int64_t, 256> got = expected;
    PlainKernels().count(data, size, expected.data());
    set.count(data, size, got.data());
    if (expected != got) {
        Mismatch(set, "count", size);
    }
}

}  // namespace

// Returns only if every set agreed, since a mismatch aborts.
int CompareKernelsWithReference(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (const KernelSet* set : AvailableKernels()) {
        CompareEncode(*set, data, size);
        CompareDecode(*set, text, size);
        CompareTranscribe(*set, text, size);
        CompareTranslate(*set, text, size);
        CompareCount(*set, data, size);
    }
    return 0;
}

}  // namespace quenlix::kernels
