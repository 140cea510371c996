#include "pool/NanoporeProfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quenlix::pool {

inner::InnerShape NanoporeShape(int length) {
    inner::InnerShape shape;
    shape.messageBytes = 2 * length / 8;
    shape.pattern = {2, 2, 1};
    shape.tailLetters = kNanoporeTailLetters;
    shape.key = 0;  // the plain body is scrambled already, under the pool's key
    return shape;
}

int PhysicalLength(int length) { return inner::LettersFor(NanoporeShape(length)); }

int PlainLengthFor(int letters) {
    for (int length = kMaxLength - kMaxLength % 4; length >= kMinLength; length -= 4) {
        if (PhysicalLength(length) <= letters) return length;
    }
    return 0;
}

std::vector<int> PlainLengthsNear(int letters, int slack) {
    std::vector<int> lengths;
    for (int length = kMinLength + (4 - kMinLength % 4) % 4; length <= kMaxLength; length += 4) {
        if (std::abs(PhysicalLength(length) - letters) <= slack) lengths.push_back(length);
    }
    std::stable_sort(lengths.begin(), lengths.end(), [letters](int a, int b) {
        return std::abs(PhysicalLength(a) - letters) < std::abs(PhysicalLength(b) - letters);
    });
    return lengths;
}

namespace {

void PutTail(std::uint8_t* packed, int firstBit, int bits, std::uint64_t value) {
    for (int i = 0; i < bits; ++i) {
        const int bit = firstBit + i;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit & 7));
        if ((value >> (bits - 1 - i)) & 1) {
            packed[bit >> 3] |= mask;
        } else {
            packed[bit >> 3] &= static_cast<std::uint8_t>(~mask);
        }
    }
}

}  // namespace

NanoporeEncoder::NanoporeEncoder(const Scrambler& scrambler, const ScreenTest& screen)
    : scrambler_(scrambler), screen_(screen), schedule_(inner::BitSchedule(NanoporeShape(scrambler.Layout().length))) {}

bool NanoporeEncoder::Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const {
    const Scrambler& scrambler = scrambler_;
    const OligoLayout& layout = scrambler.Layout();
    const int letters = static_cast<int>(schedule_.size());
    std::uint8_t plain[64] = {};
    std::uint8_t code[256];
    const int firstSeed = static_cast<int>((address * 0x9E3779B1u) >> 24);
    const std::uint32_t check = scrambler.Check(address, payload);
    const std::uint64_t plainTail = (std::uint64_t{address} << layout.checkBits) | check;
    for (int attempt = 0; attempt < kSeedCount; ++attempt) {
        const int seed = (firstSeed + attempt) & (kSeedCount - 1);
        plain[0] = static_cast<std::uint8_t>(seed);
        std::memcpy(plain + 1, payload, static_cast<std::size_t>(layout.payloadBytes));
        scrambler.ScramblePayload(seed, address, plain + 1);
        PutTail(plain, kSeedBits + 8 * layout.payloadBytes, layout.tailBits(), plainTail ^ scrambler.TailMask(seed));
        inner::EncodeByBits(schedule_, 0, plain, code);
        PackLetters(code, letters, body);
        if (screen_.Passes(body)) return true;
    }
    return false;
}

Letters PlainBodyOf(const std::vector<std::uint8_t>& message, int length) {
    Letters letters(static_cast<std::size_t>(length));
    UnpackLetters(message.data(), length, letters.data());
    return letters;
}

}  // namespace quenlix::pool
