#include "tools/ProteinTranslation.h"

#include <algorithm>
#include <new>

#include "engine/Engines.h"
#include "letters/SequenceCode.h"
#include "workspace/GroupLoop.h"

namespace quenlix::tools {

namespace {

constexpr std::size_t kLongestLabel = [] {
    std::size_t longest = kUnknownCodonLabel.size();
    for (const CodonLabel& entry : kCodonTable) {
        longest = std::max(longest, entry.label.size());
    }
    return longest;
}();

// Room for the chain of `letters` letters at its longest, so that it never
// moves while it grows. Only the bytes written are ever touched; a room the
// system will not give is left to the chain's own growth.
void ReserveChain(std::string& chain, std::int64_t letters) {
    const auto codons = static_cast<std::size_t>((std::max<std::int64_t>(letters, 0) + 2) / 3);
    try {
        chain.reserve(codons * kLongestLabel);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

}  // namespace

void CodonToAmino(Workspace& ws) {
    ws.Buffer = std::string(AminoLabel(ws.Cells[1].data()));
    ws.Protein += ws.Buffer;
}

void MakeProtein(Workspace& ws) {
    ws.Cells[1].assign(3, ' ');
    // Text1 lets go of the earlier chain before Protein changes.
    ws.SetText1(std::string());
    Channel& dna = RequireOpenChannel(ws, SlotId::Dna);
    ws.SourceLength = dna.Length();
    // Each run shows the chain of the text it read, not the previous run's
    // chain followed by it. A run that fails puts the previous chain back,
    // which the window shows again as it did before the run.
    std::string previous;
    previous.swap(ws.Protein);
    try {
        ReserveChain(ws.Protein, ws.SourceLength);
        TextSink chain(ws.Protein);
        RunGroupLoop(
            ws, dna, ws.SourceLength, 3,
            [&](engine::Source& letters, const engine::Progress& progress) {
                engine::Translate(letters, chain, progress, ChannelBlocks(ws));
            },
            [&] {
                dna.ReadText(ws.ReadPos, ws.Cells[1]);
                CodonToAmino(ws);
            });
    } catch (...) {
        ws.Protein.swap(previous);
        throw;
    }
    ws.SetText1ToProtein();
    ws.Meter.Finish();
}

}  // namespace quenlix::tools
