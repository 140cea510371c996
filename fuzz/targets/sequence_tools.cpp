// The block functions of the sequence tools on arbitrary bytes, at
// arbitrary alignments, against their rules written out one letter or
// codon at a time: transcription (A U, T A, C G, G C, anything else
// nothing), translation (the label of each codon after the standard code),
// and the byte counts of the spectrum.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "kernels/EntryPoints.h"
#include "letters/SequenceCode.h"

namespace {

char RnaOf(char c) {
    switch (c) {
    case 'A': return 'U';
    case 'T': return 'A';
    case 'C': return 'G';
    case 'G': return 'C';
    default: return 0;
    }
}

void CheckTranscribe(const char* dna, std::size_t size, std::size_t shift) {
    std::vector<char> in(size + shift);
    std::memcpy(in.data() + shift, dna, size);
    std::vector<char> rna(size + 64, '#');
    const std::size_t end = quenlix::kernels::TranscribeBlock(in.data() + shift, size, rna.data() + shift % 3);
    std::size_t expectedEnd = 0;
    for (std::size_t i = 0; i < size; ++i) {
        FUZZ_CHECK(rna[shift % 3 + i] == RnaOf(dna[i]));
        if (RnaOf(dna[i]) != 0) {
            expectedEnd = i + 1;
        }
    }
    FUZZ_CHECK(end == expectedEnd);
    FUZZ_CHECK(rna[shift % 3 + size] == '#');
}

// The label of one codon by the table, looked up by its letters.
std::string_view LabelByRule(const char* codon) {
    for (const auto& entry : quenlix::tools::kCodonTable) {
        if (std::memcmp(entry.codon.data(), codon, 3) == 0) {
            return entry.label;
        }
    }
    return quenlix::tools::kUnknownCodonLabel;
}

void CheckTranslate(const char* letters, std::size_t size, std::size_t shift) {
    const std::size_t codons = size / 3;
    std::vector<char> in(size + shift);
    std::memcpy(in.data() + shift, letters, size);
    std::vector<char> out(codons * 16 + 64);
    const std::size_t written = quenlix::kernels::TranslateCodons(in.data() + shift, codons, out.data());
    std::string expected;
    for (std::size_t c = 0; c < codons; ++c) {
        expected += LabelByRule(letters + 3 * c);
    }
    FUZZ_CHECK(written == expected.size());
    FUZZ_CHECK(std::memcmp(out.data(), expected.data(), written) == 0);
}

void CheckCounts(const std::uint8_t* bytes, std::size_t size, std::size_t shift) {
    std::vector<std::uint8_t> in(size + shift);
    std::memcpy(in.data() + shift, bytes, size);
    std::array<std::int64_t, 256> counts{};
    counts[7] = 5;  // counts are added to, not set
    quenlix::kernels::CountBytes(in.data() + shift, size, counts.data());
    std::array<std::int64_t, 256> expected{};
    expected[7] = 5;
    for (std::size_t i = 0; i < size; ++i) {
        ++expected[bytes[i]];
    }
    FUZZ_CHECK(counts == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t shift = data[0] % 64;
    const auto* text = reinterpret_cast<const char*>(data + 1);
    CheckTranscribe(text, size - 1, shift);
    CheckTranslate(text, size - 1, shift);
    CheckCounts(data + 1, size - 1, shift);
    return 0;
}
