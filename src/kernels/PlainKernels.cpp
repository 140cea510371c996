// The reference kernels: one table lookup per byte, written for clarity.
// Every other kernel set is tested against these.

#include <cstring>
#include <string_view>

#include "letters/NucleotideCode.h"
#include "kernels/Implementations.h"
#include "letters/SequenceCode.h"

namespace quenlix::kernels {

namespace {

using codec::kLettersPerByte;
using codec::kNoValue;
using codec::kValueOfLetter;

void EncodePlain(const std::uint8_t* bytes, std::size_t count, char* letters) {
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(letters + kLettersPerByte * i, codec::kLettersOfByte[bytes[i]].data(), kLettersPerByte);
    }
}

void DecodePlain(const char* letters, std::size_t count, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < count; ++i) {
        const char* cells = letters + kLettersPerByte * i;
        // The cast keeps bytes of 0x80 and above from becoming negative indices where char is
        // signed.
        const std::uint8_t v0 = kValueOfLetter[static_cast<unsigned char>(cells[0])];
        const std::uint8_t v1 = kValueOfLetter[static_cast<unsigned char>(cells[1])];
        const std::uint8_t v2 = kValueOfLetter[static_cast<unsigned char>(cells[2])];
        const std::uint8_t v3 = kValueOfLetter[static_cast<unsigned char>(cells[3])];
        if (((v0 | v1 | v2 | v3) & ~3U) == 0) {  // all four are letters of the code
            // The first letter takes the top two bits: values 2, 0, 3, 1 give 0x80 | 0 | 0x0C | 1
            // = 0x8D.
            bytes[i] = static_cast<std::uint8_t>((v0 << 6) | (v1 << 4) | (v2 << 2) | v3);
        } else {
            // A position without a letter repeats the last earlier value of its group, or 0, so 2,
            // none, 1, none packs as 2, 2, 1, 1 = 0xA5.
            bytes[i] = codec::DecodeGroup(cells);  // a group with positions that hold no letter
        }
    }
}

std::size_t TranscribePlain(const char* dna, std::size_t count, char* rna) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        rna[i] = tools::kRnaLetterOf[static_cast<unsigned char>(dna[i])];
        if (rna[i] != 0) {
            // Later non-letters leave this alone: letters at 0 and 2 in a block of five return 3.
            end = i + 1;
        }
    }
    return end;
}

std::size_t TranslatePlain(const char* letters, std::size_t codons, char* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < codons; ++i) {
        const std::string_view label = tools::AminoLabel(letters + 3 * i);
        // Labels are packed end to end without a separator or a terminating NUL, so the caller
        // needs the returned length.
        std::memcpy(out + written, label.data(), label.size());
        written += label.size();
    }
    return written;
}

void CountPlain(const std::uint8_t* bytes, std::size_t count, std::int64_t* counts) {
    for (std::size_t i = 0; i < count; ++i) {
        // Adds to what is there, so totals can run over several blocks once the caller has zeroed
        // them.
        ++counts[bytes[i]];
    }
}

}  // namespace

// Initialised by position, so the order must follow KernelSet's fields. The extern declaration in
// Implementations.h gives this const object external linkage.
const KernelSet kPlainSet = {"plain", EncodePlain, DecodePlain, TranscribePlain, TranslatePlain, CountPlain};

}  // namespace quenlix::kernels
