#include "codec/DnaToFile.h"

#include <vector>

#include "codec/NucleotideCode.h"
#include "workspace/Failure.h"
#include "workspace/GroupLoop.h"

namespace quenlix::codec {

namespace {

constexpr std::int64_t kGroupsPerBlock = 1 << 18;

// A block of whole groups: the bytes that BasesToByte gives group by group.
void DecodeBlock(Workspace& ws, std::int64_t position, std::int64_t groups, std::vector<char>& letters,
                 std::vector<std::uint8_t>& bytes) {
    const auto byteCount = static_cast<std::size_t>(groups);
    letters.resize(byteCount * kLettersPerByte);
    bytes.resize(byteCount);
    ws.Channel2().Read(position, letters.data(), letters.size());
    DecodeGroups(letters.data(), byteCount, bytes.data());
    ws.Channel1().Write(ws.WritePos, bytes.data(), byteCount);
    ws.WritePos += groups;
}

}  // namespace

void BasesToByte(Workspace& ws) {
    const char cells[4] = {ws.Cells[1][0], ws.Cells[2][0], ws.Cells[3][0], ws.Cells[4][0]};
    ws.ByteValue = static_cast<std::uint8_t>(ws.ByteValue + DecodeGroup(cells));
    ws.Channel1().WriteByte(ws.WritePos, ws.ByteValue);
    ws.ByteValue = 0;
    ws.WritePos += 1;
}

void TranslateDnaToFile(Workspace& ws) {
    ws.Command1Enabled = false;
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
    std::vector<char> letters;
    std::vector<std::uint8_t> bytes;
    RunGroupLoop(
        ws, ws.SourceLength, 4, kGroupsPerBlock,
        [&](std::int64_t position, std::int64_t groups) { DecodeBlock(ws, position, groups, letters, bytes); },
        [&] {
            for (int q = 1; q <= 4; ++q) {
                dna.ReadText(ws.ReadPos + q - 1, ws.Cells[q]);
            }
            BasesToByte(ws);
        });
    // An older, longer file of this name keeps no stale bytes behind.
    file.Truncate(ws.WritePos - 1);
    ws.FileSlot().Size = SizeText(file.Length());
    ws.Meter.Finish();
    file.Close();
}

}  // namespace quenlix::codec
