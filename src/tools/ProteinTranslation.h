#pragma once
// "Make protein": the DNA text in the DNA slot, read as codons of three
// letters from its first byte on (one frame, never re-aligned, no stop at a
// stop codon), becomes a chain of amino-acid labels shown in the text box.

#include "workspace/Workspace.h"

namespace quenlix::tools {

void MakeProtein(Workspace& ws);  // the command of the button Command4

// Looks up the codon in Cells (1), sets Buffer to its label and appends it
// to Protein.
void CodonToAmino(Workspace& ws);

}  // namespace quenlix::tools
