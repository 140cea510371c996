#pragma once
// The state that every command of the window shares: eleven fields, three
// numbered file channels, the File, DNA and RNA slots, the progress meter,
// and what the window shows of them (the slot labels, the text box and the
// enabled state of the three buttons that the commands switch).
//
// The window is a thin view over this: a command changes the Workspace, and
// the window then shows what the Workspace holds. The command-line tool uses
// the same core without any window.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "workspace/Channel.h"
#include "workspace/FileChooser.h"
#include "workspace/ProgressMeter.h"

namespace quenlix {

enum class SlotId { File = 1, Dna = 2, Rna = 3 };  // the values are the channel numbers

struct Slot {
    std::string Name;  // the name label: not empty exactly while the slot holds a file
    std::string Size;  // the size label: a length as plain decimal digits
    FileChooser* Chooser = nullptr;
};

class Workspace {
public:
    // The choosers belong to the window; the bar is the window's Shape1.
    Workspace(FileChooser& fileChooser, FileChooser& dnaChooser, FileChooser& rnaChooser, ProgressBar& bar);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // --- the fields (indexes 0 exist and are never used) ---
    std::array<std::uint8_t, 4> GroupBytes{};  // the encoder's current three bytes
    std::array<std::int16_t, 25> Bits{};       // their 24 bits as flags, 0 or -1
    std::int64_t ReadPos = 0;
    std::string Buffer;                        // scratch text, one character per byte
    std::array<std::string, 5> Cells{};        // read cells of the DNA tools
    std::uint8_t ByteValue = 0;
    std::int64_t WritePos = 0;
    std::string Protein;                       // the amino-acid chain, UTF-8
    std::int64_t SourceLength = 0;
    std::array<std::int64_t, 256> Counts{};    // how often each byte value occurs
    std::int64_t AnalysedLength = 0;

    // Positions, lengths and counts are 64-bit so that any file works.

    Channel& ChannelOf(SlotId slot) { return channels_[static_cast<int>(slot)]; }
    Channel& Channel1() { return ChannelOf(SlotId::File); }
    Channel& Channel2() { return ChannelOf(SlotId::Dna); }
    Channel& Channel3() { return ChannelOf(SlotId::Rna); }

    Slot& SlotOf(SlotId slot) { return slots_[static_cast<int>(slot)]; }
    const Slot& SlotOf(SlotId slot) const { return slots_[static_cast<int>(slot)]; }
    Slot& FileSlot() { return SlotOf(SlotId::File); }
    Slot& DnaSlot() { return SlotOf(SlotId::Dna); }
    Slot& RnaSlot() { return SlotOf(SlotId::Rna); }

    ProgressMeter Meter;

    // --- what the window shows beyond the slot labels ---
    bool Command1Enabled = false;  // "File-DNA Translate"
    bool Command3Enabled = false;  // "DNA-file Translate"
    bool Command5Enabled = false;  // "DNA-RNA Translate"

    // The text box's text, UTF-8. Shared, so that keeping an earlier text
    // (to put it back after a failure) copies nothing.
    using SharedText = std::shared_ptr<const std::string>;
    const std::string& Text1() const { return *text1_; }
    const SharedText& SharedText1() const { return text1_; }
    void SetText1(std::string text) { SetText1(std::make_shared<const std::string>(std::move(text))); }
    void SetText1(SharedText text);
    std::uint64_t Text1Revision() const { return text1Revision_; }
    // Text1 shows the Protein field itself: the chain is held once, however
    // long it is. The shared text then refers to Protein, and so only the
    // command that rebuilds Protein may change it, after it has given Text1
    // another text and with the chain put back if it fails.
    void SetText1ToProtein();
    // Told of each new Text1 as it is set, so that the window lets go of the
    // text it shows before a command changes Protein under it.
    std::function<void()> Text1Changed;

    // The threads the engines run the commands on (0: the engines' own
    // rule); the window's front end sets it once, at start.
    unsigned EngineThreads = 0;

    // Asked before a translation replaces an existing file: true to go on.
    // The window asks the user; without a question set, files are replaced.
    std::function<bool(const std::string& path)> AskToReplace;

private:
    std::array<Channel, 4> channels_;
    std::array<Slot, 4> slots_;
    SharedText text1_ = std::make_shared<const std::string>();
    std::uint64_t text1Revision_ = 0;
};

// The channel of a slot that a command reads; fails with a plain message
// when the slot has no file open (for instance after "Clear").
Channel& RequireOpenChannel(Workspace& ws, SlotId slot);

// Drops a command's destination when the command fails part-way: the
// replacement is discarded, so nothing is left beside its name and an
// earlier file of that name stays as it was.
class CloseOnFailure {
public:
    explicit CloseOnFailure(Channel& channel) : channel_(channel), exceptions_(std::uncaught_exceptions()) {}
    CloseOnFailure(const CloseOnFailure&) = delete;
    CloseOnFailure& operator=(const CloseOnFailure&) = delete;
    ~CloseOnFailure();

private:
    Channel& channel_;
    int exceptions_;
};

// Opens a translation's destination on the channel of `slot` as a
// replacement of `path`: the new file takes the name only at the channel's
// Close. The replacement is opened first and only then put in place of
// whatever the slot had open, so a destination that cannot be opened leaves
// the slot's file open as it was. A destination that is the very file being
// read (through a link or a hard link) is refused. An existing file is
// replaced only when AskToReplace agrees; otherwise the command is called
// off (Cancelled) with everything as it was.
Channel& OpenDestination(Workspace& ws, SlotId slot, const std::string& path, const Channel& source);

// The decimal text of a length, as the size labels show it.
std::string SizeText(std::int64_t length);

// Turns bytes into text one character per byte (Latin-1) as UTF-8, for
// showing a file's bytes in the text box.
std::string BytesAsText(const std::string& bytes);

}  // namespace quenlix
