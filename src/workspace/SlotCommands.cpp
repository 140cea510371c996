#include "workspace/SlotCommands.h"

namespace quenlix {

namespace {

// Enables the translation that reads the slot, when its slots hold files.
void EnableTranslationOf(Workspace& ws, SlotId slot) {
    switch (slot) {
    case SlotId::File:
        if (!ws.FileSlot().Name.empty()) {
            ws.Command1Enabled = true;
        }
        break;
    case SlotId::Dna:
        if (!ws.DnaSlot().Name.empty()) {
            ws.Command3Enabled = true;
        }
        break;
    case SlotId::Rna:
        if (!ws.RnaSlot().Name.empty() && !ws.DnaSlot().Name.empty()) {
            ws.Command5Enabled = true;
        }
        break;
    }
}

// The DNA text is read into Buffer only where the text box shows it. Nothing
// else ever reads Buffer after a slot command, and reading a text of
// gigabytes into memory only to drop it would cost the time and memory that
// a gigabyte file must not cost.
void ReadTextForPreview(Workspace& ws, SlotId slot, std::int64_t length, bool alwaysShown) {
    ws.Buffer.clear();
    if (slot != SlotId::Dna) {
        return;  // RNA texts are never shown
    }
    if (!alwaysShown && length >= kPreviewLimit) {
        return;  // the text box keeps what it showed before
    }
    ws.Buffer.assign(static_cast<std::size_t>(length), ' ');
    ws.ChannelOf(slot).ReadText(1, ws.Buffer);
    ws.SetText1(BytesAsText(ws.Buffer));
}


}  // namespace

const char* UntitledName(SlotId slot) {
    switch (slot) {
    case SlotId::File:
        return "Untitled";
    case SlotId::Dna:
        return "Untitled.DNA";
    case SlotId::Rna:
        return "Untitled1.RNA";
    }
    return "Untitled";
}

void LoadSlot(Workspace& ws, SlotId slot) {
    Slot& target = ws.SlotOf(slot);
    Channel& channel = ws.ChannelOf(slot);
    if (!target.Name.empty()) {
        channel.Close();  // before the dialog: also when it is then cancelled
    }
    target.Chooser->ShowOpen();
    if (target.Chooser->FileName().empty()) {
        return;  // cancelled while the chooser has never held a name
    }
    channel.Open(target.Chooser->FileName());
    target.Name = target.Chooser->FileTitle();
    const std::int64_t length = channel.Length();
    target.Size = SizeText(length);
    EnableTranslationOf(ws, slot);
    ReadTextForPreview(ws, slot, length, false);
}

void NewSlot(Workspace& ws, SlotId slot) {
    Slot& target = ws.SlotOf(slot);
    Channel& channel = ws.ChannelOf(slot);
    if (!target.Name.empty()) {
        channel.Close();
    }
    const std::string path = target.Chooser->InitDir() + UntitledName(slot);
    channel.Open(path);
    target.Name = path;
    const std::int64_t length = channel.Length();
    target.Size = SizeText(length);
    if (slot != SlotId::File) {
        target.Chooser->SetFileName(path);
    }
    EnableTranslationOf(ws, slot);
    ReadTextForPreview(ws, slot, length, true);
}

void ClearSlots(Workspace& ws) {
    ws.Channel1().Close();
    ws.Channel2().Close();
    for (Slot* slot : {&ws.FileSlot(), &ws.DnaSlot()}) {
        slot->Name.clear();
        slot->Size.clear();
    }
    ws.Command1Enabled = false;
    ws.Command3Enabled = false;
    ws.SetText1(std::string());
    ws.Buffer.clear();
    for (int flag = 1; flag <= 24; ++flag) {
        ws.Bits[flag] = 0;
    }
}

}  // namespace quenlix
