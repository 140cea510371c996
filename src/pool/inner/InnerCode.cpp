/*
 * Turns a message into chained letters, and hands reads to a search that recovers the message.
 * Both directions rest on the schedule of bits per letter worked out from the shape, so the two
 * sides need equal shapes, key included. Encoding walks that schedule once, taking bits from the
 * message and folding each value into a running state. Each decoding call builds its own
 * InnerDecoder, so nothing carries over between calls.
 */
#include "pool/inner/InnerCode.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "pool/inner/InnerDecoder.h"

namespace quenlix::pool::inner {

std::vector<std::uint8_t> BitSchedule(const InnerShape& shape) {
    if (shape.messageBytes < 0 || shape.tailLetters < 0 || shape.pattern.empty()) {
        throw std::invalid_argument("an inner code needs a pattern of bits per letter");
    }
    int carried = 0;
    for (const std::uint8_t bits : shape.pattern) {
        if (bits > 2) throw std::invalid_argument("a letter carries at most two bits");
        carried += bits;
    }
    // With no bits in the pattern, `left` would never fall and the loop below would not end; an
    // empty message skips that loop.
    if (carried == 0 && shape.messageBytes > 0) throw std::invalid_argument("the pattern carries no bits");
    std::vector<std::uint8_t> schedule;
    int left = 8 * shape.messageBytes;
    for (std::size_t i = 0; left > 0; ++i) {
        // One message byte under 2, 2, 1 gives 2, 2, 1, 2, 1: the fifth letter takes the single
        // bit left.
        const int bits = std::min<int>(shape.pattern[i % shape.pattern.size()], left);
        schedule.push_back(static_cast<std::uint8_t>(bits));
        left -= bits;
    }
    schedule.insert(schedule.end(), static_cast<std::size_t>(shape.tailLetters), 0);
    return schedule;
}

int LettersFor(const InnerShape& shape) { return static_cast<int>(BitSchedule(shape).size()); }

double InnerRate(const InnerShape& shape) {
    const int letters = LettersFor(shape);
    return letters ? 8.0 * shape.messageBytes / letters : 0.0;
}

namespace {

class BitReader {
public:
    explicit BitReader(const std::uint8_t* bytes) : bytes_(bytes) {}
    unsigned Take(int count) {
        unsigned value = 0;
        for (int k = 0; k < count; ++k, ++position_) {
            // The top bit of each byte comes first, the order in which InnerDecoder::MessageOf
            // puts bits back.
            value = (value << 1) | ((bytes_[position_ >> 3] >> (7 - (position_ & 7))) & 1u);
        }
        return value;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t position_ = 0;
};

}  // namespace

void Encode(const InnerShape& shape, const std::uint8_t* message, std::uint8_t* letters) {
    EncodeByBits(BitSchedule(shape), shape.key, message, letters);
}

void EncodeByBits(const std::vector<std::uint8_t>& schedule, std::uint64_t key, const std::uint8_t* message,
                  std::uint8_t* letters) {
    BitReader bits(message);
    std::uint64_t state = StartState(key);
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        // A tail letter takes 0 bits: its value is 0 and the reader stays put, so it never reads
        // past the message.
        const unsigned value = bits.Take(schedule[i]);
        letters[i] = LetterOf(state, value);
        state = NextState(state, value);
    }
}

// Overwrites message[0] at each try; on false it holds 255 and `letters` the last refused attempt.
bool EncodeScreened(const InnerShape& shape, std::uint8_t* message, std::uint8_t* letters,
                    const ScreenPredicate& passes) {
    if (shape.messageBytes < 1) throw std::invalid_argument("a screened message starts with its seed byte");
    const int count = LettersFor(shape);
    for (int seed = 0; seed < 256; ++seed) {
        message[0] = static_cast<std::uint8_t>(seed);
        Encode(shape, message, letters);
        if (passes(letters, count)) return true;
    }
    return false;
}

int Decoded::Erasures() const { return static_cast<int>(std::count(erased.begin(), erased.end(), true)); }

Decoded Decode(const InnerShape& shape, std::span<const ClusterRead> reads, const DecodeOptions& options) {
    InnerDecoder decoder(shape, options);
    return decoder.Decode(reads);
}

// When every read is empty, `accepts` is not called and `accepted` stays false.
CheckedDecoded DecodeChecked(const InnerShape& shape, std::span<const ClusterRead> reads, const MessageCheck& accepts,
                             const DecodeOptions& options, int widenings) {
    InnerDecoder decoder(shape, options);
    return decoder.DecodeChecked(reads, accepts, widenings);
}

}  // namespace quenlix::pool::inner
