#pragma once
// What the window's commands put around the engines: a channel as an
// engine's source or sink, and the loop of the commands that read a channel
// a group at a time. Channels read and write large blocks straight from and
// to the file, so the engines run on their large blocks here; a channel's
// range is also read at offsets, so that the engines that spread their
// blocks over threads do so for the window as for the command line.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Stream.h"
#include "workspace/Workspace.h"

namespace quenlix {

// The positions [first, first + length) of a channel, read in order, or
// by an engine's threads at offsets of their own. Either way the range
// holds exactly `length` bytes: a channel reads zeros where the file has
// ended (it may have shrunk meanwhile), so the engine sees the same bytes
// as a loop that reads the positions one by one.
class ChannelSource : public engine::Source {
public:
    ChannelSource(Channel& channel, std::int64_t first, std::int64_t length)
        : channel_(channel), position_(first), remaining_(std::max<std::int64_t>(length, 0)) {}

    std::size_t Read(char* destination, std::size_t count) override {
        const std::size_t now = Within(count, 0);
        if (now > 0) {
            channel_.Read(position_, destination, now);
            position_ += static_cast<std::int64_t>(now);
            remaining_ -= static_cast<std::int64_t>(now);
            last_ = destination[now - 1];
        }
        return now;
    }

    std::optional<std::uint64_t> BytesAhead() override {
        channel_.ShareForReading();
        return static_cast<std::uint64_t>(remaining_);
    }

    std::size_t ReadAhead(char* destination, std::size_t count, std::uint64_t offset) override {
        const std::size_t now = Within(count, offset);
        if (now > 0) {
            channel_.ReadAt(position_ + static_cast<std::int64_t>(offset), destination, now);
            // Only the one read that takes the range's last byte writes it;
            // Advance, after every read has returned, hands it over.
            if (offset + now == static_cast<std::uint64_t>(remaining_)) {
                lastAhead_ = destination[now - 1];
            }
        }
        return now;
    }

    void Advance(std::uint64_t count, bool ended) override {
        const std::size_t now = Within(count, 0);
        position_ += static_cast<std::int64_t>(now);
        remaining_ -= static_cast<std::int64_t>(now);
        if (now > 0 && remaining_ == 0) {
            last_ = lastAhead_;
        }
        if (ended) {
            remaining_ = 0;
        }
    }

    // The last byte read, for the fields that end holding it.
    char LastByte() const { return last_; }

private:
    // How many of `count` bytes from `offset` on lie in the range.
    std::size_t Within(std::uint64_t count, std::uint64_t offset) const {
        const auto left = static_cast<std::uint64_t>(remaining_);
        return offset >= left ? 0 : static_cast<std::size_t>(std::min(count, left - offset));
    }

    Channel& channel_;
    std::int64_t position_;
    std::int64_t remaining_;
    char last_ = 0;
    char lastAhead_ = 0;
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

// The engines' options for a channel: their large blocks, on the
// workspace's threads.
inline engine::Options ChannelBlocks(const Workspace& ws) {
    return {.threads = ws.EngineThreads, .largeBlocks = true};
}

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
