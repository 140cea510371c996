#include "tools/RnaTranscription.h"

#include <vector>

#include "tools/SequenceCode.h"

namespace quenlix::tools {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// Writes the complements of one block, a run of consecutive letters at a
// time; the positions between runs are passed over.
void TranscribeBlock(Channel& rna, std::int64_t blockPos, const std::vector<char>& dna, std::vector<char>& out) {
    std::size_t i = 0;
    while (i < dna.size()) {
        while (i < dna.size() && kRnaLetterOf[static_cast<unsigned char>(dna[i])] == 0) {
            ++i;
        }
        const std::size_t runStart = i;
        while (i < dna.size() && kRnaLetterOf[static_cast<unsigned char>(dna[i])] != 0) {
            out[i] = kRnaLetterOf[static_cast<unsigned char>(dna[i])];
            ++i;
        }
        if (i > runStart) {
            rna.Write(blockPos + static_cast<std::int64_t>(runStart), out.data() + runStart, i - runStart);
        }
    }
}

}  // namespace

void TranscribeDnaToRna(Workspace& ws) {
    ws.Cells[2].assign(1, ' ');
    Channel& dna = RequireOpenChannel(ws, SlotId::Dna);
    Channel& rna = RequireOpenChannel(ws, SlotId::Rna);
    ws.SourceLength = dna.Length();
    ws.Meter.Start(ws.SourceLength);
    std::vector<char> letters;
    std::vector<char> complements;
    for (std::int64_t position = 1; position <= ws.SourceLength;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, ws.SourceLength - position + 1));
        letters.resize(count);
        complements.resize(count);
        dna.Read(position, letters.data(), count);
        TranscribeBlock(rna, position, letters, complements);
        ws.Meter.StepRange(position, position + static_cast<std::int64_t>(count) - 1, 1);
        // The cell ends as the last position leaves it: its RNA letter, or
        // the byte read when it held no DNA letter.
        const char last = letters.back();
        ws.Cells[2].assign(1, kRnaLetterOf[static_cast<unsigned char>(last)] != 0
                                         ? kRnaLetterOf[static_cast<unsigned char>(last)]
                                         : last);
        position += static_cast<std::int64_t>(count);
    }
    ws.RnaSlot().Size = SizeText(rna.Length());
    ws.Meter.Finish();
}

}  // namespace quenlix::tools
