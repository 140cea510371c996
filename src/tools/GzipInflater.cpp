/*
 * Turns a descriptor's compressed bytes into plain ones on demand, through one ISA-L state that is
 * used again for each gzip member. Input passes through a single buffer: the state points into it,
 * and each refill moves the unused bytes to the front and points the state at them again. A read
 * runs inflate until some output appears, refilling when the input is used up and stepping to the
 * next member once one has ended. Failures leave as exceptions that carry the source's name and,
 * mostly, the member or the byte offset.
 */
#include "tools/GzipInflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/SequenceReader.h"
#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"

namespace quenlix::tools {

namespace {

// Compressed bytes asked of the descriptor at a time.
constexpr std::size_t kInputBlock = 1 << 18;

const char* WhatIsWrong(int status) {
    switch (status) {
    case ISAL_INVALID_BLOCK:
        return "an invalid deflate block";
    case ISAL_INVALID_SYMBOL:
        return "an invalid deflate symbol";
    case ISAL_INVALID_LOOKBACK:
        return "a distance that points before the start";
    case ISAL_INVALID_WRAPPER:
        return "an invalid gzip header";
    case ISAL_UNSUPPORTED_METHOD:
        return "a compression method other than deflate";
    case ISAL_INCORRECT_CHECKSUM:
        return "a CRC-32 or length that does not match the data";
    default:
        return "data that cannot be decompressed";
    }
}

// With this flag inflate itself reads the gzip header and checks the trailer. It is set again
// after each reset, before the next member's first byte is taken.
void StartMember(inflate_state& state) {
    state.crc_flag = ISAL_GZIP;
}

}  // namespace

// The bytes of `start` are copied, and counted as read, so that offsets in messages include them.
GzipInflater::GzipInflater(int fd, std::string source, std::string_view start)
    : fd_(fd), source_(std::move(source)), state_(std::make_unique<inflate_state>()) {
    input_.reserve(kInputBlock);
    input_.assign(start.begin(), start.end());
    compressedRead_ = start.size();
    isal_inflate_init(state_.get());
    StartMember(*state_);
    state_->next_in = input_.data();
    state_->avail_in = static_cast<std::uint32_t>(input_.size());
}

// Defined here because the header only declares inflate_state, and unique_ptr needs the whole type
// to delete it.
GzipInflater::~GzipInflater() = default;

void GzipInflater::Fail(const std::string& reason) const {
    throw SequenceReadError(source_, reason);
}

// With 500 bytes read and 120 still waiting, this gives 380.
std::uint64_t GzipInflater::CompressedOffset() const {
    return compressedRead_ - state_->avail_in;
}

// Keeps the bytes not yet taken by inflate and reads behind them.
bool GzipInflater::ReadInput() {
    if (inputEnded_) {
        return false;
    }
    // The unused bytes move before the resize, since a resize may reallocate and leave next_in
    // pointing at freed memory. The two ranges can overlap, hence memmove.
    const std::size_t kept = state_->avail_in;
    std::memmove(input_.data(), state_->next_in, kept);
    // Leaves room for at least 64 KiB: with 250000 bytes kept, the size becomes 315536. The room
    // is never zero, so a read of 0 bytes can only mean the end of the input.
    const std::size_t size = std::max(kInputBlock, kept + kInputBlock / 4);
    input_.resize(size);
    for (;;) {
        const ssize_t got = sys::Read(fd_, input_.data() + kept, size - kept);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Fail(errno == EISDIR ? "it is a folder, not a file" : files::ReasonOf(errno));
        }
        input_.resize(kept + static_cast<std::size_t>(got));
        state_->next_in = input_.data();
        state_->avail_in = static_cast<std::uint32_t>(input_.size());
        compressedRead_ += static_cast<std::uint64_t>(got);
        // The kept bytes are still there for inflate, so false means that nothing was added, not
        // that nothing is left.
        if (got == 0) {
            inputEnded_ = true;
            return false;
        }
        return true;
    }
}

// After a member's trailer: the end of the input, or the magic bytes of the
// next member. Anything else is refused, as seqkit refuses it.
bool GzipInflater::StartNextMember() {
    // The two magic bytes may be split between reads. A single byte left at the end of the input
    // goes on to the check below and is refused there.
    while (state_->avail_in < 2 && ReadInput()) {
    }
    if (state_->avail_in == 0) {
        return false;
    }
    const std::string_view next(reinterpret_cast<const char*>(state_->next_in), state_->avail_in);
    if (!StartsLikeGzip(next)) {
        Fail("bytes that are no gzip data follow the end of gzip member " + std::to_string(members_) +
             " (at byte " + std::to_string(CompressedOffset()) + " of the file)");
    }
    // The place in the input is carried over the reset, because the buffer already holds the start
    // of the next member.
    std::uint8_t* nextIn = state_->next_in;
    const std::uint32_t availIn = state_->avail_in;
    isal_inflate_reset(state_.get());
    StartMember(*state_);
    state_->next_in = nextIn;
    state_->avail_in = availIn;
    ++members_;
    return true;
}

std::size_t GzipInflater::Read(char* destination, std::size_t capacity) {
    while (!finished_ && capacity > 0) {
        if (state_->block_state == ISAL_BLOCK_FINISH) {
            if (!StartNextMember()) {
                finished_ = true;
                break;
            }
        }
        // The result is not needed: inflate may still have output to give without new input, and a
        // cut file is caught below.
        if (state_->avail_in == 0) {
            ReadInput();
        }
        const std::uint32_t inputBefore = state_->avail_in;
        // avail_out has 32 bits, so a larger capacity is served in part.
        const auto room = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, 1u << 30));
        state_->next_out = reinterpret_cast<std::uint8_t*>(destination);
        state_->avail_out = room;
        const int status = isal_inflate(state_.get());
        // Only negative values are errors; positive ones tell, for example, that the input ran
        // out.
        if (status < 0) {
            Fail("the gzip data is damaged: " + std::string(WhatIsWrong(status)) + " in member " +
                 std::to_string(members_) + ", before byte " + std::to_string(CompressedOffset()) +
                 " of the file");
        }
        const std::size_t produced = room - state_->avail_out;
        if (produced > 0) {
            return produced;
        }
        // A member may hold no data at all. The next turn then looks for the one behind it instead
        // of returning 0, which would mean the end.
        if (state_->block_state == ISAL_BLOCK_FINISH) {
            continue;
        }
        if (state_->avail_in == 0 && inputEnded_) {
            Fail("the gzip data is cut short: the file ends inside gzip member " + std::to_string(members_) +
                 " (after " + std::to_string(compressedRead_) + " bytes)");
        }
        // Input was there, yet nothing was taken and nothing came out: another turn would be the
        // same, and the loop would never end.
        if (state_->avail_in == inputBefore && inputBefore > 0) {
            Fail("the gzip data is damaged: inflate makes no progress in member " + std::to_string(members_));
        }
    }
    return 0;
}

}  // namespace quenlix::tools
