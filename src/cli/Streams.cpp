#include "cli/Streams.h"

#include <vector>

#include "codec/NucleotideCode.h"
#include "tools/ByteSpectrum.h"
#include "tools/SequenceCode.h"

namespace quenlix::cli {

namespace {

// Whole groups of three and of four, so only the last block can end in a
// short group.
// Writes of under a megabyte stay in the processor caches on their way to
// the page cache; larger ones measured several times slower on new files.
constexpr std::size_t kEncodeBlock = 3 << 16;
constexpr std::size_t kDecodeBlock = 4 << 20;
constexpr std::size_t kTextBlock = 1 << 20;
constexpr std::size_t kCodonBlock = 3 << 18;

std::size_t RoundUp(std::size_t count, std::size_t group) {
    return (count + group - 1) / group * group;
}

}  // namespace

void EncodeStream(Input& in, Output& out, Progress& progress) {
    std::vector<std::uint8_t> bytes(kEncodeBlock);
    std::vector<char> letters(kEncodeBlock * codec::kLettersPerByte);
    for (std::size_t got; (got = in.Read(bytes.data(), bytes.size())) > 0;) {
        const std::size_t padded = RoundUp(got, codec::kBytesPerGroup);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.begin() + static_cast<std::ptrdiff_t>(padded),
                  0);
        codec::EncodeBytes(bytes.data(), padded, letters.data());
        out.Write(letters.data(), padded * codec::kLettersPerByte);
        progress.Advance(got);
    }
}

void DecodeStream(Input& in, Output& out, Progress& progress) {
    std::vector<char> letters(kDecodeBlock);
    std::vector<std::uint8_t> bytes(kDecodeBlock / codec::kLettersPerByte);
    for (std::size_t got; (got = in.Read(letters.data(), letters.size())) > 0;) {
        const std::size_t padded = RoundUp(got, codec::kLettersPerByte);
        std::fill(letters.begin() + static_cast<std::ptrdiff_t>(got),
                  letters.begin() + static_cast<std::ptrdiff_t>(padded), '\0');
        const std::size_t groups = padded / codec::kLettersPerByte;
        codec::DecodeGroups(letters.data(), groups, bytes.data());
        out.Write(bytes.data(), groups);
        progress.Advance(got);
    }
}

void TranscribeStream(Input& in, Output& out, Progress& progress) {
    std::vector<char> dna(kTextBlock);
    // Positions passed over since the last letter written: they become zero
    // bytes only if another letter follows, so a trailing line break adds
    // nothing to the RNA text.
    std::uint64_t pendingZeros = 0;
    for (std::size_t got; (got = in.Read(dna.data(), dna.size())) > 0;) {
        for (std::size_t i = 0; i < got; ++i) {
            const char rna = tools::kRnaLetterOf[static_cast<unsigned char>(dna[i])];
            if (rna == 0) {
                ++pendingZeros;
                continue;
            }
            if (pendingZeros > 0) {
                out.WriteZeros(pendingZeros);
                pendingZeros = 0;
            }
            out.Put(rna);
        }
        progress.Advance(got);
    }
}

void TranslateStream(Input& in, Output& out, Progress& progress) {
    std::vector<char> letters(kCodonBlock);
    for (std::size_t got; (got = in.Read(letters.data(), letters.size())) > 0;) {
        const std::size_t padded = RoundUp(got, 3);
        std::fill(letters.begin() + static_cast<std::ptrdiff_t>(got),
                  letters.begin() + static_cast<std::ptrdiff_t>(padded), '\0');
        for (std::size_t i = 0; i < padded; i += 3) {
            const std::string_view label = tools::AminoLabel(letters.data() + i);
            out.Write(label.data(), label.size());
        }
        progress.Advance(got);
    }
    out.Put('\n');
}

ByteCounts CountStream(Input& in, Progress& progress) {
    ByteCounts result;
    std::vector<std::uint8_t> bytes(kTextBlock);
    for (std::size_t got; (got = in.Read(bytes.data(), bytes.size())) > 0;) {
        tools::CountBytes(bytes.data(), got, result.counts.data());
        result.length += static_cast<std::int64_t>(got);
        progress.Advance(got);
    }
    return result;
}

}  // namespace quenlix::cli
