#pragma once
// A numbered binary file channel. Every read and write names a 1-based byte
// position; the channel keeps no position of its own that callers rely on.
//
// The rules, as every caller sees them:
//  - Open creates a missing file (empty) and never shortens an existing one.
//  - A read past the end of the file delivers zero bytes: ReadByte gives 0
//    and ReadText puts NUL characters where the file has ended. Choosing
//    zeros makes every result independent of what ran before.
//  - A write at or past the end extends the file; bytes between the old end
//    and a write beyond it (a gap) hold zeros.
//  - Length counts every byte written through the channel so far.
//  - Closing a channel that is not open does nothing.
//  - Positions and lengths are 64-bit, so any file the file system holds
//    works.
// A failure throws Failure naming the file and the reason.
//
// A channel opened with OpenReplacement writes a new file that takes the
// path's name only when Close succeeds (FileAccess.h's OutputFile: beside
// the name, flushed to the disk, then renamed over it); Discard, or a
// failure, leaves the path as it was.
//
// The channel keeps one window of the file in memory so that the byte-sized
// operations make no system call each: reads see earlier writes, and the
// window is written back before anything else touches the file. A read
// goes on until the file gives no more bytes, so a short read of a file
// that grows is not taken for its end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/AlignedBuffer.h"
#include "platform/FileAccess.h"

namespace quenlix {

// Everything a Channel holds, in one struct so that TakeOver moves all of
// it at once: a member added here can never be left behind.
struct ChannelState {
    int fd_ = -1;
    bool writable_ = false;
    bool written_ = false;  // something reached the file through this channel
    std::uint64_t changes_ = 0;
    std::string path_;
    std::int64_t fileLength_ = 0;  // bytes on disk, as far as this channel knows

    files::OutputFile output_;  // the replacement, when fd_ is one

    // The window covers file offsets [windowStart_, windowStart_ + kWindowSize).
    // Its first windowFilled_ bytes hold the file's bytes (loaded or written,
    // with zeros in a gap); beyond them the file has ended, and reads give
    // zeros without the buffer being cleared.
    engine::AlignedBuffer window_;
    std::size_t windowFilled_ = 0;
    bool windowValid_ = false;
    std::int64_t windowStart_ = 0;
    std::int64_t writtenEnd_ = 0;  // highest offset + 1 written into the window
    std::int64_t dirtyBegin_ = 0;  // dirty offsets [dirtyBegin_, dirtyEnd_)
    std::int64_t dirtyEnd_ = 0;
};

class Channel : private ChannelState {
public:
    static constexpr std::size_t kWindowSize = 1 << 20;

    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();  // closes quietly; callers that care call Close

    void Open(const std::string& path);
    // Opens a new, empty file that replaces `path` at Close. Refuses a path
    // that is the file `source` has open.
    void OpenReplacement(const std::string& path, const Channel& source);
    // Writes back and closes; a replacement is put under its name.
    void Close();
    // Closes without a word; a replacement is dropped, leaving nothing.
    void Discard() noexcept;
    bool IsReplacement() const { return output_.Replaces(); }
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    std::int64_t Length();
    std::uint8_t ReadByte(std::int64_t position);
    // Replaces every character of `text` with the byte at its position.
    void ReadText(std::int64_t position, std::string& text);
    void WriteByte(std::int64_t position, std::uint8_t value);
    void WriteText(std::int64_t position, const std::string& text);

    // Block forms of the text operations, for the loops over whole files.
    void Read(std::int64_t position, void* destination, std::size_t count);
    void Write(std::int64_t position, const void* source, std::size_t count);

    // For reads on several threads at once: writes the window back and
    // forgets it, so that ReadAt sees every write made so far.
    void ShareForReading();
    // Read, straight from the file, without touching the channel's own
    // state: safe on several threads at once after ShareForReading, as long
    // as nothing else uses the channel meanwhile. Past the end: zeros.
    void ReadAt(std::int64_t position, void* destination, std::size_t count) const;

    // Closes this channel and moves `other`'s open file onto it, leaving
    // `other` closed.
    void TakeOver(Channel& other);

    // How many writes (and cuts) the channel has taken since it was
    // opened: a command compares it to tell whether it changed a file.
    std::uint64_t Changes() const { return changes_; }

    // Which regular file the channel is open on, if any.
    std::optional<files::FileId> Id() const;

    // True when both channels are open on the same file.
    bool IsSameFile(const Channel& other) const;

    // Cuts the file to `length` bytes.
    void Truncate(std::int64_t length);

private:
    [[noreturn]] void FailToWrite(int errorNumber) const;
    void RequireOpen(const char* action) const;
    void Flush();
    void LoadWindow(std::int64_t offset);
    void ReadDirect(std::int64_t offset, char* destination, std::size_t count) const;
    void WriteDirect(std::int64_t offset, const char* source, std::size_t count);
    std::int64_t LogicalLength() const;

};

}  // namespace quenlix
