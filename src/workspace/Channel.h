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
// The channel keeps one window of the file in memory so that the byte-sized
// operations make no system call each: reads see earlier writes, and the
// window is written back before anything else touches the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlix {

class Channel {
public:
    static constexpr std::size_t kWindowSize = 1 << 20;

    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();  // closes quietly; callers that care call Close

    void Open(const std::string& path);
    void Close();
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

    // Closes this channel and moves `other`'s open file onto it, leaving
    // `other` closed.
    void TakeOver(Channel& other);

    // True when both channels are open on the same file.
    bool IsSameFile(const Channel& other) const;

    // Cuts the file to `length` bytes.
    void Truncate(std::int64_t length);

private:
    void RequireOpen(const char* action) const;
    void Flush();
    void LoadWindow(std::int64_t offset);
    void ReadDirect(std::int64_t offset, char* destination, std::size_t count);
    void WriteDirect(std::int64_t offset, const char* source, std::size_t count);
    std::int64_t LogicalLength() const;

    int fd_ = -1;
    bool writable_ = false;
    std::string path_;
    std::int64_t fileLength_ = 0;  // bytes on disk, as far as this channel knows

    // The window covers file offsets [windowStart_, windowStart_ + kWindowSize).
    // Its bytes below fileLength_ were loaded from the file; above, zeros.
    std::vector<char> window_;
    bool windowValid_ = false;
    std::int64_t windowStart_ = 0;
    std::int64_t writtenEnd_ = 0;  // highest offset + 1 written into the window
    std::int64_t dirtyBegin_ = 0;  // dirty offsets [dirtyBegin_, dirtyEnd_)
    std::int64_t dirtyEnd_ = 0;
};

}  // namespace quenlix
