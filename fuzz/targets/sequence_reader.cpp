// The sequence reader on any bytes, in each format: records come or the
// input is refused with a message; letters never hold a line end (but in
// raw input, which is one record of every byte); a FASTQ record's quality
// is as long as its letters; and the reader streams, holding a few
// megabytes beside the header line it keeps.

#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "InputFile.h"
#include "MemoryMeter.h"
#include "tools/SequenceReader.h"

namespace {

using quenlix::tools::SequenceFormat;

void ReadAll(const std::string& path, SequenceFormat format, std::size_t size) {
    quenlix::tools::SequenceReader reader(path, format);
    const bool fastq = reader.Format() == SequenceFormat::Fastq;
    reader.KeepQuality(fastq);
    char block[4096];
    std::uint64_t letters = 0;
    while (reader.NextRecord()) {
        std::uint64_t inRecord = 0;
        for (std::size_t got; (got = reader.ReadLetters(block, sizeof block)) > 0;) {
            FUZZ_CHECK(got <= sizeof block);
            if (reader.Format() != SequenceFormat::Raw) FUZZ_CHECK(std::memchr(block, '\n', got) == nullptr);
            inRecord += got;
        }
        if (fastq) {
            std::uint64_t quality = 0;
            for (std::size_t got; (got = reader.ReadQuality(block, sizeof block)) > 0;) quality += got;
            FUZZ_CHECK(quality == inRecord);
        }
        letters += inRecord;
    }
    // gzip may make more of less, but never letters from nothing.
    if (!reader.Compressed()) FUZZ_CHECK(letters <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InputFile input(data, size);
    for (const SequenceFormat format : {SequenceFormat::Auto, SequenceFormat::Raw, SequenceFormat::Fasta,
                                        SequenceFormat::Fastq, SequenceFormat::Lines}) {
        const std::size_t start = fuzzmemory::Begin();
        try {
            ReadAll(input.Path(), format, size);
        } catch (const quenlix::tools::SequenceReadError&) {
        }
        FUZZ_CHECK_MEMORY(start, (std::size_t{8} << 20) + 2 * size);
    }
    return 0;
}
