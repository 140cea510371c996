#pragma once
// "File-DNA Translate": the file open in the File slot becomes a DNA text,
// twelve letters for every three bytes, in the file named after it with
// ".dna" appended.

#include "workspace/Workspace.h"

namespace quenlix::codec {

void TranslateFileToDna(Workspace& ws);  // the command of the button Command1

// Encodes the group in GroupBytes (1..3) into twelve letters and writes them
// to channel #2 at WritePos; leaves the group's flags in Bits (1..24), the
// lowest bit of each byte in GroupBytes, WritePos 12 further on and Buffer
// empty.
void BytesToBases(Workspace& ws);

}  // namespace quenlix::codec
