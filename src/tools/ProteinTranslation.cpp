#include "tools/ProteinTranslation.h"

#include <vector>

#include "tools/SequenceCode.h"
#include "workspace/GroupLoop.h"

namespace quenlix::tools {

namespace {

constexpr std::int64_t kCodonsPerBlock = 1 << 18;

// A block of whole codons: the labels that CodonToAmino gives codon by codon.
void TranslateBlock(Workspace& ws, std::int64_t position, std::int64_t codons, std::vector<char>& letters) {
    letters.resize(static_cast<std::size_t>(codons * 3));
    ws.Channel2().Read(position, letters.data(), letters.size());
    for (std::size_t i = 0; i < letters.size(); i += 3) {
        ws.Protein.append(AminoLabel(letters.data() + i));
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
    std::vector<char> letters;
    RunGroupLoop(
        ws, ws.SourceLength, 3, kCodonsPerBlock,
        [&](std::int64_t position, std::int64_t codons) { TranslateBlock(ws, position, codons, letters); },
        [&] {
            dna.ReadText(ws.ReadPos, ws.Cells[1]);
            CodonToAmino(ws);
        });
    ws.SetText1(ws.Protein);
    ws.Meter.Finish();
}

}  // namespace quenlix::tools
