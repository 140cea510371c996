#include "tools/ProteinTranslation.h"

#include <vector>

#include "tools/SequenceCode.h"

namespace quenlix::tools {

namespace {

constexpr std::int64_t kCodonsPerBlock = 1 << 18;

// Every codon but the last, a block at a time; the same labels that
// CodonToAmino gives codon by codon.
void TranslateAllButLastCodon(Workspace& ws, std::int64_t lastCodonPos) {
    std::vector<char> letters;
    std::int64_t position = 1;
    while (position < lastCodonPos) {
        const std::int64_t codons = std::min(kCodonsPerBlock, (lastCodonPos - position) / 3);
        letters.resize(static_cast<std::size_t>(codons * 3));
        ws.Channel2().Read(position, letters.data(), letters.size());
        ws.Meter.StepRange(position, position + 3 * (codons - 1), 3);
        for (std::size_t i = 0; i < letters.size(); i += 3) {
            ws.Protein.append(AminoLabel(letters.data() + i));
        }
        position += codons * 3;
    }
}

}  // namespace

void CodonToAmino(Workspace& ws) {
    ws.Buffer = std::string(AminoLabel(ws.Cells[1].data()));
    ws.Protein += ws.Buffer;
}

void MakeProtein(Workspace& ws) {
    ws.Cells[1].assign(3, ' ');
    ws.SetText1(std::string());
    Channel& dna = RequireOpenChannel(ws, SlotId::Dna);
    // Each run shows the chain of the text it read, not the previous run's
    // chain followed by it.
    ws.Protein.clear();
    ws.SourceLength = dna.Length();
    ws.Meter.Start(ws.SourceLength);
    ws.ReadPos = 1;
    if (ws.SourceLength > 0) {
        const std::int64_t lastCodonPos = 1 + 3 * ((ws.SourceLength - 1) / 3);
        TranslateAllButLastCodon(ws, lastCodonPos);
        ws.ReadPos = lastCodonPos;
        dna.ReadText(ws.ReadPos, ws.Cells[1]);
        ws.Meter.Step(ws.ReadPos);
        CodonToAmino(ws);
        ws.ReadPos += 3;
    }
    ws.SetText1(ws.Protein);
    ws.Meter.Finish();
}

}  // namespace quenlix::tools
