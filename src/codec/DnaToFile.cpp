/*
 * Turns the DNA slot's text back into a file, handing the group loop two ways to do it: whole
 * blocks through the engine, or one group at a time through Cells and BasesToByte. Both write from
 * the workspace's WritePos, which afterwards decides where the file is cut.
 */
#include "codec/DnaToFile.h"

#include "letters/NucleotideCode.h"
#include "engine/Engines.h"
#include "platform/Failure.h"
#include "workspace/GroupLoop.h"

namespace quenlix::codec {

void BasesToByte(Workspace& ws) {
    const char cells[4] = {ws.Cells[1][0], ws.Cells[2][0], ws.Cells[3][0], ws.Cells[4][0]};
    // ByteValue must be 0 on entry for the sum to be the decoded byte: G, A, T, C give 00 01 10
    // 11, which is 27.
    ws.ByteValue = static_cast<std::uint8_t>(ws.ByteValue + DecodeGroup(cells));
    ws.Channel1().WriteByte(ws.WritePos, ws.ByteValue);
    ws.ByteValue = 0;
    ws.WritePos += 1;
}

void TranslateDnaToFile(Workspace& ws) {
    ws.Command1Enabled = false;
    // Positions count from 1, so WritePos - 1 is the number of bytes written.
    ws.WritePos = 1;
    ws.ByteValue = 0;
    Channel& dna = RequireOpenChannel(ws, SlotId::Dna);
    const std::string restored = RestoredName(ws.DnaSlot().Name);
    // A file loaded in the File slot is closed for it, not opened twice.
    Channel& file = OpenDestination(ws, SlotId::File, ws.FileSlot().Chooser->InitDir() + restored, dna);
    const CloseOnFailure closeFile(file);
    ws.FileSlot().Chooser->SetFileName(restored);
    ws.FileSlot().Name = restored;
    for (int q = 1; q <= 4; ++q) {
        ws.Cells[q].assign(1, ' ');
    }

    ws.SourceLength = dna.Length();
    ChannelSink bytes(file, ws.WritePos);
    RunGroupLoop(
        ws, dna, ws.SourceLength, 4,
        [&](engine::Source& letters, const engine::Progress& progress) {
            engine::Decode(letters, bytes, progress, ChannelBlocks(ws));
        },
        [&] {
            for (int q = 1; q <= 4; ++q) {
                dna.ReadText(ws.ReadPos + q - 1, ws.Cells[q]);
            }
            BasesToByte(ws);
        });
    // An older, longer file of this name keeps no stale bytes behind.
    file.Truncate(ws.WritePos - 1);
    // Taken after the cut, so the size shown is that of the finished file.
    ws.FileSlot().Size = SizeText(file.Length());
    ws.Meter.Finish();
    file.Close();
}

}  // namespace quenlix::codec
