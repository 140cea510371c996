#pragma once
// The one output abstraction of every command.
//
//  - "-" is standard output, written in place.
//  - A name that is, or links to, something other than a regular file (a
//    device such as /dev/null, a named pipe) is written in place too, and
//    needs no -f: there is no earlier file to keep.
//  - A regular file is written as a hidden file beside its final name and
//    renamed over that name only by Commit, so a run that fails part-way
//    (a full disk, a read error, an interrupt) leaves no partial file and
//    an earlier file of that name exactly as it was. An existing regular
//    file is kept and the run fails unless `overwrite` (-f) is given; the
//    rename itself refuses to replace a file that appeared meanwhile.
//
// Writes are gathered in a buffer, so the commands may hand over a few
// bytes at a time without a system call each. An Output that is destroyed
// without Commit leaves nothing behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlix::cli {

class Output {
public:
    Output(const std::string& operand, bool overwrite);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    void Write(const void* data, std::size_t count) {
        if (count <= buffer_.size() - used_) {
            std::copy_n(static_cast<const char*>(data), count, buffer_.data() + used_);
            used_ += count;
        } else {
            WriteLarge(static_cast<const char*>(data), count);
        }
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Put(char c) {
        if (used_ == buffer_.size()) {
            Flush();
        }
        buffer_[used_++] = c;
    }
    void WriteZeros(std::uint64_t count);

    // Makes the output complete: flushes it and, for a regular file, puts it
    // under its final name.
    void Commit();

    const std::string& Name() const { return name_; }

private:
    void OpenInPlace(const std::string& path);
    void OpenBeside(const std::string& path, unsigned mode);
    void WriteLarge(const char* data, std::size_t count);
    void Flush();
    void WriteAll(const char* data, std::size_t count);
    void PutInPlace();
    void Discard();

    std::string name_;
    std::string finalPath_;     // the name a regular output gets at Commit
    std::string temporaryPath_;  // empty for outputs written in place
    bool overwrite_ = false;
    unsigned mode_ = 0;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool committed_ = false;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Removes the hidden file of an unfinished output when the program is
// interrupted (Ctrl+C, a hangup, kill), then ends as the signal would.
void RemoveUnfinishedOutputOnSignals();

}  // namespace quenlix::cli
