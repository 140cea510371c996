#include "tools/ProteinTranslation.h"

#include "engine/Engines.h"
#include "tools/SequenceCode.h"
#include "workspace/GroupLoop.h"

namespace quenlix::tools {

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
    TextSink chain(ws.Protein);
    RunGroupLoop(
        ws, dna, ws.SourceLength, 3,
        [&](engine::Source& letters, const engine::Progress& progress) {
            engine::Translate(letters, chain, progress, kChannelBlocks);
        },
        [&] {
            dna.ReadText(ws.ReadPos, ws.Cells[1]);
            CodonToAmino(ws);
        });
    ws.SetText1(ws.Protein);
    ws.Meter.Finish();
}

}  // namespace quenlix::tools
