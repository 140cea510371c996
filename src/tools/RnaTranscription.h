#pragma once
// "DNA-RNA Translate": each DNA letter of the text in the DNA slot becomes
// its complement in RNA, written at the same position of the RNA slot's
// file. Positions that hold no DNA letter receive no write, and the RNA file
// is never shortened.

#include "workspace/Workspace.h"

namespace quenlix::tools {

void TranscribeDnaToRna(Workspace& ws);  // the command of the button Command5

}  // namespace quenlix::tools
