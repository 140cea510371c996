/*
 * Runs a command between a snapshot and, if it throws, a rollback. RunCommand records the visible
 * state and the change counters of the channels, then calls the command inside one try block. A
 * normal return lets the new state stand, while a handled exception puts the snapshot back and
 * finishes the meter. Neither the channels nor fields such as ReadPos are in the snapshot, so
 * those stay as the command left them.
 */
#include "workspace/CommandRunner.h"

#include <array>
#include <new>

#include "platform/Failure.h"
#include "platform/Names.h"

namespace quenlix {

namespace {

constexpr std::array<SlotId, 3> kSlots = {SlotId::File, SlotId::Dna, SlotId::Rna};

// What the user sees of the Workspace, and so what a failure must not change.
struct VisibleState {
    std::array<Slot, 3> slots;
    std::array<FileChooser::State, 3> choosers;
    bool command1 = false;
    bool command3 = false;
    bool command5 = false;
    std::uint64_t text1Revision = 0;
    // Shares the text instead of copying it. After SetText1ToProtein it points at the Protein
    // field, so it follows that field's content and keeps no earlier chain.
    Workspace::SharedText text1;

    explicit VisibleState(Workspace& ws)
        : command1(ws.Command1Enabled), command3(ws.Command3Enabled), command5(ws.Command5Enabled),
          text1Revision(ws.Text1Revision()), text1(ws.SharedText1()) {
        for (std::size_t i = 0; i < kSlots.size(); ++i) {
            slots[i] = ws.SlotOf(kSlots[i]);
            choosers[i] = slots[i].Chooser->Save();
        }
    }

    void RestoreInto(Workspace& ws) const {
        for (std::size_t i = 0; i < kSlots.size(); ++i) {
            ws.SlotOf(kSlots[i]) = slots[i];
            slots[i].Chooser->Restore(choosers[i]);
        }
        ws.Command1Enabled = command1;
        ws.Command3Enabled = command3;
        ws.Command5Enabled = command5;
        // SetText1 raises the revision and calls Text1Changed, so it is skipped when the command
        // never set the text.
        if (ws.Text1Revision() != text1Revision) {
            ws.SetText1(text1);
        }
    }
};

// The files that a command writes in place (the RNA text) keep what it
// wrote before it failed; the message says so.
struct InPlaceWrites {
    std::array<std::uint64_t, 3> changes{};
    std::array<const Channel*, 3> channels{};

    explicit InPlaceWrites(Workspace& ws) {
        for (std::size_t i = 0; i < kSlots.size(); ++i) {
            const Channel& channel = ws.ChannelOf(kSlots[i]);
            channels[i] = &channel;
            // Zero stands for a channel that is closed or holds a replacement.
            changes[i] = channel.IsOpen() && !channel.IsReplacement() ? channel.Changes() : 0;
        }
    }

    std::string Note() const {
        std::string note;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const Channel& channel = *channels[i];
            if (channel.IsOpen() && !channel.IsReplacement() && channel.Changes() != changes[i]) {
                note += " \"" + DisplayName(channel.Path()) + "\" holds the letters written so far.";
            }
        }
        return note;
    }
};

}  // namespace

std::optional<std::string> RunCommand(Workspace& ws, const std::function<void(Workspace&)>& command) {
    const VisibleState before(ws);
    const InPlaceWrites inPlace(ws);
    std::string message;
    try {
        command(ws);
        return std::nullopt;
    } catch (const Cancelled&) {
        before.RestoreInto(ws);
        ws.Meter.Finish();
        // The same empty result as success, so the caller cannot tell the two apart.
        return std::nullopt;
    } catch (const Failure& failure) {
        // Failure derives from std::exception, so this handler must stay ahead of the general one,
        // which would lose the note.
        message = failure.what() + inPlace.Note();
    } catch (const std::bad_alloc&) {
        message = "There is not enough memory to finish the command.";
    } catch (const std::exception& error) {
        message = std::string("The command failed: ") + error.what();
    }
    before.RestoreInto(ws);
    ws.Meter.Finish();
    return message;
}

}  // namespace quenlix
