#pragma once
// An input of a command: a named file, or standard input for "-". Read
// fills a whole block unless the input ends, so the commands can cut the
// stream into groups of three or four without caring how a pipe splits it:
// a short read is not the end, only a read that gives nothing is. After
// that Read gives nothing more, so the end is padded once, also when the
// file grows meanwhile (a download still running) or the user types on
// after Ctrl+D.
//
// While open, a regular input is known to the outputs, which refuse to
// write over it ("input file is output file").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileAccess.h"

namespace quenlix::cli {

inline constexpr const char* kStandardStream = "-";

class Input {
public:
    explicit Input(const std::string& operand);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    // Reads up to `count` bytes; fewer only at the end of the input, and
    // nothing ever after.
    std::size_t Read(void* destination, std::size_t count);

    // For a regular file: the bytes from the file position to the size it
    // had when opened, so that several threads can read them at once with
    // ReadAhead. None for a pipe, a device, or once the input has ended.
    std::optional<std::uint64_t> BytesAhead();
    // Reads up to `count` bytes at `offset` past the position that
    // BytesAhead found, without moving it; safe on several threads at once.
    // Fewer only where the file ends.
    std::size_t ReadAhead(void* destination, std::size_t count, std::uint64_t offset);
    // Moves the position past `count` bytes that ReadAhead gave; `ended`:
    // one of those reads found the end, which is then the end for good.
    void Advance(std::uint64_t count, bool ended);

    // The size of a regular file, for the progress bar; none for a pipe.
    std::optional<std::uint64_t> Size() const { return size_; }

    // The name that messages use.
    const std::string& Name() const { return name_; }

private:
    // The destructor does not run for a constructor that throws.
    [[noreturn]] void CloseAndFail(int errorNumber);

    int fd_;
    bool owned_;
    std::string name_;
    std::optional<std::uint64_t> size_;
    std::optional<files::FileId> id_;
    bool ended_ = false;
    std::uint64_t position_ = 0;  // where BytesAhead found the file position
};

}  // namespace quenlix::cli
