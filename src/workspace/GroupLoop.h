#pragma once
// What the window's commands put around the engines: a channel as an
// engine's source or sink, and the loop of the commands that read a channel
// a group at a time. Channels read and write large blocks straight from and
// to the file, so the engines run on their large blocks here.

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/Stream.h"
#include "workspace/Workspace.h"

namespace quenlix {

// The positions [first, first + length) of a channel, read in order.
class ChannelSource : public engine::Source {
public:
    ChannelSource(Channel& channel, std::int64_t first, std::int64_t length)
        : channel_(channel), position_(first), remaining_(length) {}

    std::size_t Read(char* destination, std::size_t count) override {
        const auto now = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), remaining_));
        if (now > 0) {
            channel_.Read(position_, destination, now);
            position_ += static_cast<std::int64_t>(now);
            remaining_ -= static_cast<std::int64_t>(now);
            last_ = destination[now - 1];
        }
        return now;
    }

    // The last byte read, for the fields that end holding it.
    char LastByte() const { return last_; }

private:
    Channel& channel_;
    std::int64_t position_;
    std::int64_t remaining_;
    char last_ = 0;
};

// Writes to a channel from `writePos` on and keeps `writePos` on the next
// position, as the per-group procedures do.
class ChannelSink : public engine::Sink {
public:
    ChannelSink(Channel& channel, std::int64_t& writePos) : channel_(channel), writePos_(writePos) {}

    void Write(const char* data, std::size_t count) override {
        channel_.Write(writePos_, data, count);
        writePos_ += static_cast<std::int64_t>(count);
    }

private:
    Channel& channel_;
    std::int64_t& writePos_;
};

// Appends to a text, such as the amino-acid chain.
class TextSink : public engine::Sink {
public:
    explicit TextSink(std::string& text) : text_(text) {}
    void Write(const char* data, std::size_t count) override { text_.append(data, count); }

private:
    std::string& text_;
};

inline constexpr engine::Options kChannelBlocks{.largeBlocks = true};

// The progress meter stepped once for each of `stride` positions from
// `first` on, a block at a time.
inline engine::Progress MeterSteps(Workspace& ws, std::int64_t first, std::int64_t stride) {
    return [&ws, position = first, stride](std::uint64_t bytes) mutable {
        const auto steps = static_cast<std::int64_t>(bytes) / stride;
        if (steps > 0) {
            ws.Meter.StepRange(position, position + stride * (steps - 1), stride);
            position += stride * steps;
        }
    };
}

// The loop over positions 1, 1 + stride, 1 + 2 x stride, ... while at most
// `length` (the bound taken once). Every group but the last is read from
// `source` by `bulk(bytes, progress)`, which runs an engine over it; the
// last group goes to `lastGroup()` with ReadPos on it, through the command's
// own per-group procedure, so the fields end as a group-by-group loop leaves
// them. The progress meter runs over `length` and steps once per group.
template <class Bulk, class LastGroup>
void RunGroupLoop(Workspace& ws, Channel& source, std::int64_t length, std::int64_t stride, Bulk bulk,
                  LastGroup lastGroup) {
    ws.Meter.Start(length);
    ws.ReadPos = 1;
    if (length <= 0) {
        return;
    }
    const std::int64_t lastGroupPos = 1 + stride * ((length - 1) / stride);
    ChannelSource groups(source, 1, lastGroupPos - 1);
    bulk(static_cast<engine::Source&>(groups), MeterSteps(ws, 1, stride));
    ws.ReadPos = lastGroupPos;
    lastGroup();
    ws.Meter.Step(ws.ReadPos);
    ws.ReadPos += stride;
}

}  // namespace quenlix
