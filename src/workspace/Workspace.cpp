/*
 * Sets the text box's text, finds a command's source channel and prepares its destination. A
 * command can take its source from RequireOpenChannel, pass it to OpenDestination and guard the
 * channel it gets back with CloseOnFailure while writing. Refusals leave as Failure or Cancelled,
 * which RunCommand catches.
 */
#include "workspace/Workspace.h"

#include <sys/stat.h>

#include "platform/Failure.h"
#include "platform/Names.h"

namespace quenlix {

Workspace::Workspace(FileChooser& fileChooser, FileChooser& dnaChooser, FileChooser& rnaChooser, ProgressBar& bar)
    : Meter(bar) {
    FileSlot().Chooser = &fileChooser;
    DnaSlot().Chooser = &dnaChooser;
    RnaSlot().Chooser = &rnaChooser;
}

// Text and revision are both updated before the callback runs, so a listener that reads Text1 gets
// the new text.
void Workspace::SetText1(SharedText text) {
    text1_ = std::move(text);
    ++text1Revision_;
    if (Text1Changed) {
        Text1Changed();
    }
}

void Workspace::SetText1ToProtein() {
    // Owns nothing: Protein lives as long as the Workspace.
    SetText1(SharedText(SharedText(), &Protein));
}

Channel& RequireOpenChannel(Workspace& ws, SlotId slot) {
    Channel& channel = ws.ChannelOf(slot);
    if (!channel.IsOpen()) {
        static constexpr const char* kSlotNames[] = {"", "File", "DNA", "RNA"};
        throw Failure(std::string("No file is open in the ") + kSlotNames[static_cast<int>(slot)] +
                      " slot. Load one first.");
    }
    return channel;
}

CloseOnFailure::~CloseOnFailure() {
    // Compared with the count at construction, not with zero, so a guard created while another
    // exception unwinds still keeps its channel on a normal exit.
    if (std::uncaught_exceptions() > exceptions_) {
        channel_.Discard();  // the failure under way is the one to report
    }
}

Channel& OpenDestination(Workspace& ws, SlotId slot, const std::string& path, const Channel& source) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        const auto sourceId = source.Id();
        // stat follows links, so a link to the source shows the source's own device and inode.
        const bool isSource = sourceId && sourceId->device == existing.st_dev && sourceId->inode == existing.st_ino;
        // The source itself is refused below, without a question.
        if (!isSource && ws.AskToReplace && !ws.AskToReplace(path)) {
            throw Cancelled{};
        }
    }
    Channel opened;
    opened.OpenReplacement(path, source);
    Channel& channel = ws.ChannelOf(slot);
    channel.TakeOver(opened);
    return channel;
}

std::string SizeText(std::int64_t length) {
    return std::to_string(length);
}

std::string BytesAsText(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            // Two-byte UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

}  // namespace quenlix
