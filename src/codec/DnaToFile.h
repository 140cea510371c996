#pragma once
// "DNA-file Translate": the DNA text open in the DNA slot becomes a file
// again, one byte for every four positions, under the text's name less its
// last four characters.

#include <string>

#include "platform/Names.h"
#include "workspace/Workspace.h"

namespace quenlix::codec {

void TranslateDnaToFile(Workspace& ws);  // the command of the button Command3

// Decodes the four positions in Cells (1..4) into one byte, writes it to
// channel #1 at WritePos; leaves ByteValue 0 and WritePos one further on.
void BasesToByte(Workspace& ws);

// The restored name, by the rule both front ends share (Names.h).
using quenlix::RestoredName;

}  // namespace quenlix::codec
