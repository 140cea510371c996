#pragma once
// What the engines read from and write to. The window puts its channels
// behind these, the command line its input and output, the tests strings.
// Every engine runs a command over its whole source, block by block, and
// reports after each block how many source bytes it has done, in order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace quenlix::engine {

class Source {
public:
    virtual ~Source() = default;
    // Fills `count` bytes unless the source ends first; returns how many.
    virtual std::size_t Read(char* destination, std::size_t count) = 0;

    // A source that several threads may read at once, each at an offset of
    // its own (a regular file), says how many bytes it expects to hold from
    // its position on; the others say nothing. It is an estimate: the file
    // may grow or shrink meanwhile.
    virtual std::optional<std::uint64_t> BytesAhead() { return std::nullopt; }
    // Fills `count` bytes from `offset` bytes past the position unless the
    // source ends first; returns how many. Safe on several threads at once.
    // The position does not move.
    virtual std::size_t ReadAhead(char* destination, std::size_t count, std::uint64_t offset) {
        (void)destination;
        (void)count;
        (void)offset;
        return 0;
    }
    // Moves the position past the `count` bytes that ReadAhead gave; with
    // `ended` one of them found the end, and Read gives nothing more.
    virtual void Advance(std::uint64_t count, bool ended) {
        (void)count;
        (void)ended;
    }
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const char* data, std::size_t count) = 0;
};

// Where a transcript goes, position by position from the first. Put hands
// over the next `count` positions: an RNA letter at every position that
// held a DNA letter, a zero byte at the others; it always ends on a letter.
// Skip passes over `count` positions that held no letter and that a later
// letter follows (a sink that writes a new file writes zeros there; one that
// writes into an older file keeps its bytes). The positions after the last
// letter are never handed over, so a trailing line break adds nothing.
class TranscriptSink {
public:
    virtual ~TranscriptSink() = default;
    virtual void Skip(std::uint64_t count) = 0;
    // `letters` may be changed by the sink (an older file's bytes blended in).
    virtual void Put(char* letters, std::size_t count) = 0;
};

// Called on the calling thread after each block with the source bytes it
// held; counting, and blocks read at offsets on several threads, may report
// a few blocks at once.
using Progress = std::function<void(std::uint64_t sourceBytes)>;

struct Options {
    std::size_t blockBytes = 0;  // source bytes a block; 0: the engine's own size
    // The threads once the source outgrows one block; 0: the engine's own
    // number, as ThreadsFor gives it (one, or a few for translation and
    // counting, more for a file read at offsets).
    unsigned threads = 0;
    // The engine's larger blocks, for a source or sink that copies small
    // blocks but hands large ones straight to the file (the window's
    // channels).
    bool largeBlocks = false;
};

}  // namespace quenlix::engine
