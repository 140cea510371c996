#include "codec/FileToDna.h"

#include <vector>

#include "codec/NucleotideCode.h"
#include "workspace/GroupLoop.h"

namespace quenlix::codec {

namespace {

// Groups handled per block by the bulk loop: the memory a translation needs
// stays at a few megabytes whatever the file's size.
constexpr std::int64_t kGroupsPerBlock = 1 << 16;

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

// A block of whole groups through the letter table: the letters that
// BytesToBases gives group by group.
void EncodeBlock(Workspace& ws, std::int64_t position, std::int64_t groups, std::vector<std::uint8_t>& bytes,
                 std::vector<char>& letters) {
    const auto byteCount = static_cast<std::size_t>(groups * 3);
    bytes.resize(byteCount);
    letters.resize(byteCount * kLettersPerByte);
    ws.Channel1().Read(position, bytes.data(), byteCount);
    EncodeBytes(bytes.data(), byteCount, letters.data());
    ws.Channel2().Write(ws.WritePos, letters.data(), letters.size());
    ws.WritePos += static_cast<std::int64_t>(letters.size());
}

}  // namespace

void BytesToBases(Workspace& ws) {
    for (int flag = 1; flag <= 24; ++flag) {
        ws.Bits[flag] = 0;
    }
    for (int j = 1; j <= 3; ++j) {
        int weight = 128;
        for (int k = 1; k <= 8; ++k, weight /= 2) {
            if (ws.GroupBytes[j] / weight == 1) {
                ws.Bits[8 * (j - 1) + k] = -1;
                if (weight != 1) {
                    ws.GroupBytes[j] = static_cast<std::uint8_t>(ws.GroupBytes[j] - weight);
                }
            }
        }
    }
    for (int p = 1; p <= 23; p += 2) {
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
    const std::string dnaName = ws.FileSlot().Name + ".dna";
    // A DNA text loaded in the DNA slot is closed for it, not opened twice.
    Channel& dna = OpenDestination(ws, SlotId::Dna, ws.FileSlot().Chooser->InitDir() + dnaName, source);
    const CloseOnFailure closeDna(dna);
    ws.DnaSlot().Chooser->SetFileName(dnaName);
    ws.DnaSlot().Name = dnaName;

    ws.SourceLength = source.Length();
    std::vector<std::uint8_t> bytes;
    std::vector<char> letters;
    RunGroupLoop(
        ws, ws.SourceLength, 3, kGroupsPerBlock,
        [&](std::int64_t position, std::int64_t groups) { EncodeBlock(ws, position, groups, bytes, letters); },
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
