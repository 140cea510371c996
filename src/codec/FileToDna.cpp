/*
 * Writes the File slot's bytes as DNA letters, either in blocks through the engine or three bytes
 * at a time through GroupBytes, Bits and Buffer. The group path splits each byte into flags and
 * then reads the flags in pairs, one letter to a pair.
 */
#include "codec/FileToDna.h"

#include "engine/Engines.h"
#include "workspace/GroupLoop.h"

namespace quenlix::codec {

namespace {

// A flag is -1 for a set bit and 0 for a clear one; two clear bits fall through to G.
char LetterOfFlags(std::int16_t first, std::int16_t second) {
    if (first == 0 && second == -1) {
        return 'A';
    }
    if (first == -1 && second == 0) {
        return 'T';
    }
    if (first == -1 && second == -1) {
        return 'C';
    }
    return 'G';
}

}  // namespace

void BytesToBases(Workspace& ws) {
    for (int flag = 1; flag <= 24; ++flag) {
        // The loop below only ever sets flags, so those of the previous group must go first.
        ws.Bits[flag] = 0;
    }
    for (int j = 1; j <= 3; ++j) {
        int weight = 128;
        for (int k = 1; k <= 8; ++k, weight /= 2) {
            // Higher weights are already subtracted, so the quotient is 0 or 1. For 27 the weights
            // 16, 8, 2 and 1 match, giving the pairs 00 01 10 11 and the letters G, A, T, C.
            if (ws.GroupBytes[j] / weight == 1) {
                ws.Bits[8 * (j - 1) + k] = -1;
                // Weight 1 is not subtracted, so 27 ends as 1 in GroupBytes.
                if (weight != 1) {
                    ws.GroupBytes[j] = static_cast<std::uint8_t>(ws.GroupBytes[j] - weight);
                }
            }
        }
    }
    for (int p = 1; p <= 23; p += 2) {
        // Appends, so Buffer has to be empty when the group starts.
        ws.Buffer.push_back(LetterOfFlags(ws.Bits[p], ws.Bits[p + 1]));
    }
    ws.Channel2().WriteText(ws.WritePos, ws.Buffer);
    ws.WritePos += 12;
    ws.Buffer.clear();
}

void TranslateFileToDna(Workspace& ws) {
    ws.Command3Enabled = false;
    ws.WritePos = 1;
    ws.Buffer.clear();
    Channel& source = RequireOpenChannel(ws, SlotId::File);
    // The suffix is added to the full name and is four characters long, just what
    // TranslateDnaToFile takes off again.
    const std::string dnaName = ws.FileSlot().Name + ".dna";
    // A DNA text loaded in the DNA slot is closed for it, not opened twice.
    Channel& dna = OpenDestination(ws, SlotId::Dna, ws.FileSlot().Chooser->InitDir() + dnaName, source);
    const CloseOnFailure closeDna(dna);
    ws.DnaSlot().Chooser->SetFileName(dnaName);
    ws.DnaSlot().Name = dnaName;

    ws.SourceLength = source.Length();
    ChannelSink letters(dna, ws.WritePos);
    RunGroupLoop(
        ws, source, ws.SourceLength, 3,
        [&](engine::Source& bytes, const engine::Progress& progress) {
            engine::Encode(bytes, letters, progress, ChannelBlocks(ws));
        },
        [&] {
            for (int j = 1; j <= 3; ++j) {
                ws.GroupBytes[j] = source.ReadByte(ws.ReadPos + j - 1);
            }
            BytesToBases(ws);
        });
    // An older, longer file of this name would leave stale letters behind
    // that a later restore decodes as data: cut it to what was written.
    dna.Truncate(ws.WritePos - 1);
    ws.DnaSlot().Size = SizeText(dna.Length());
    ws.Meter.Finish();
    dna.Close();
}

}  // namespace quenlix::codec
