#pragma once
// The commands that put files into the three slots and take them out:
// Load (File, DNA, RNA), New (File, DNA, RNA) and Clear.

#include "workspace/Workspace.h"

namespace quenlix {

// Texts shorter than this are shown in the text box by DNA > Load.
inline constexpr std::int64_t kPreviewLimit = 5000;

// The fixed names that the New commands open in the current folder.
const char* UntitledName(SlotId slot);

void LoadSlot(Workspace& ws, SlotId slot);  // File > Load, DNA > Load, RNA > Load
void NewSlot(Workspace& ws, SlotId slot);   // File > New, DNA > New DNA, RNA > New RNA
void ClearSlots(Workspace& ws);             // "Clear": the File and DNA slots

}  // namespace quenlix
