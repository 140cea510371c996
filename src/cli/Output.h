#pragma once
// The one output abstraction of every command, on the replacement policy
// that the window's translations use too (FileAccess.h's OutputFile):
//
//  - "-" is standard output, written in place.
//  - A device such as /dev/null, a named pipe or a terminal (also through a
//    link, and the system's links such as /dev/stdout) is written in place,
//    needs no -f, and its link is never replaced.
//  - A regular file is written as an unnamed file beside its final name and
//    named only by Commit, after its data is on the disk, so a run that
//    fails part-way or is killed (a full disk, a read error, a signal)
//    leaves no partial file and an earlier file of that name exactly as it
//    was. An existing regular file is kept and the run fails unless
//    `overwrite` (-f) is given; the rename itself refuses to replace a
//    file that appeared meanwhile. A link to a regular file replaces the
//    file it points to.
//  - An output that is an input being read is refused.
//
// A text output whose name ends in ".gz" is written gzip-compressed (ISA-L,
// at its fastest level), as seqkit and samtools do; standard output and
// the files whose bytes are a file's own (decode, recover) never are.
//
// Writes are gathered in a buffer, so the commands may hand over a few
// bytes at a time without a system call each; a write of kDirectBytes or
// more goes straight to the file, after what was gathered before it, as
// its system call costs little beside its bytes and a copy would cost as
// much again. An Output that is destroyed without Commit leaves nothing
// behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/AlignedBuffer.h"
#include "platform/FileAccess.h"

namespace quenlix::cli {

// What an output holds: text, compressed by the name's suffix, or bytes
// that are written as they are whatever the name.
enum class OutputKind { kBytes, kText };

// True for a name that asks for gzip: it ends in ".gz".
bool NamesGzip(const std::string& operand);

class GzipDeflater;

class Output {
public:
    Output(const std::string& operand, bool overwrite, OutputKind kind = OutputKind::kBytes);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();  // an output not committed is discarded

    void Write(const void* data, std::size_t count) {
        if (count < kDirectBytes && count <= buffer_.size() - used_) {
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
        buffer_.data()[used_++] = c;
    }
    void WriteZeros(std::uint64_t count);

    // Makes the output complete: flushes it and, for a regular file, puts it
    // under its final name.
    void Commit();

    const std::string& Name() const { return name_; }

private:
    static constexpr std::size_t kDirectBytes = 64 << 10;  // see the top of this file

    [[noreturn]] void Fail(const files::FileProblem& problem) const;
    void WriteLarge(const char* data, std::size_t count);
    void Flush();
    void WriteAll(const char* data, std::size_t count);
    void WriteToFile(const char* data, std::size_t count);

    std::string name_;
    std::unique_ptr<GzipDeflater> gzip_;
    files::OutputFile file_;
    engine::AlignedBuffer buffer_;
    std::size_t used_ = 0;
};

// Sets up the signals so that no signal leaves a hidden file behind and a
// file size limit fails a write; signals set to be ignored stay ignored.
void RemoveUnfinishedOutputOnSignals();

// Called first thing: opens /dev/null on each of standard input, output
// and error that the caller left closed (`>&-`), so that no file the
// program opens takes descriptor 0, 1 or 2 and receives what was meant for
// the terminal (a chart's file holding the counts, an input "written" as
// standard output). An output of "-" (or /dev/stdout) then fails with
// "standard output is closed" rather than vanish.
void OpenClosedStandardDescriptors();

}  // namespace quenlix::cli
