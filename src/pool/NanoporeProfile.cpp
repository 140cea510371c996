/*
 * Carries a pool's plain oligo bodies as messages of the inner code and converts between the plain
 * and the longer physical body length. NanoporeShape is the common base: the length functions
 * measure letters with it, and the encoder's constructor turns its bit schedule into a table of
 * where each letter's bits lie. Encode then builds one plain message per seed, ScreenedLetters
 * walks that table to make and test the letters, and the first seed that passes is packed into the
 * body.
 */
#include "pool/NanoporeProfile.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "pool/inner/InnerDecoder.h"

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
    // Starts at the first multiple of 4 not below the minimum: 50 would give 52, and the outer
    // remainder keeps 52 at 52 rather than 56.
    for (int length = kMinLength + (4 - kMinLength % 4) % 4; length <= kMaxLength; length += 4) {
        if (std::abs(PhysicalLength(length) - letters) <= slack) lengths.push_back(length);
    }
    // Lengths were added in ascending order and the sort is stable, so of two equally near ones
    // the shorter comes first.
    std::stable_sort(lengths.begin(), lengths.end(), [letters](int a, int b) {
        return std::abs(PhysicalLength(a) - letters) < std::abs(PhysicalLength(b) - letters);
    });
    return lengths;
}

// Both arguments are kept by reference, so they must outlive the encoder.
NanoporeEncoder::NanoporeEncoder(const Scrambler& scrambler, const ScreenTest& screen)
    : scrambler_(scrambler), screen_(screen) {
    const std::vector<std::uint8_t> schedule = inner::BitSchedule(NanoporeShape(scrambler.Layout().length));
    int bit = 0;
    for (const std::uint8_t bits : schedule) {
        LetterBits at{static_cast<std::uint16_t>(bit / 8), 0, 0};
        // A letter without bits keeps shift and mask 0; the formula below could give it a shift of
        // 64, which is undefined for a 64-bit word.
        if (bits > 0) {
            // For two bits starting at bit 10, the word is read from byte 1, the shift is 64 - 2 -
            // 2 = 60 and the mask is 3.
            at.shift = static_cast<std::uint8_t>(64 - bit % 8 - bits);
            at.mask = static_cast<std::uint8_t>((1u << bits) - 1);
        }
        letterBits_.push_back(at);
        bit += bits;
    }
    leadLetter_ = screen.leadLetter_;
    leadRun_ = screen.leadRun_;
    trailLetter_ = screen.trailLetter_;
    trailRun_ = screen.trailRun_;
    maxRun_ = screen.screen_.maxRun;
    primerGc_ = screen.primerGc_;
    // The same bounds as ScreenTest::Passes, as counts of G and C.
    const int total = screen.totalLength_;
    // Starting with the minimum above the maximum makes every count fail when no share fits the
    // bounds.
    gcMin_ = total + 1;
    gcMax_ = -1;
    for (int gc = 0; gc <= total; ++gc) {
        if (100 * gc >= screen.screen_.gcLowPercent * total && 100 * gc <= screen.screen_.gcHighPercent * total) {
            gcMin_ = std::min(gcMin_, gc);
            gcMax_ = gc;
        }
    }
}

namespace {

std::uint64_t BigEndianWordAt(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

// G (0) and C (3) are the letters that count.
constexpr unsigned kGcLetters = 0b1001;

}  // namespace

bool NanoporeEncoder::ScreenedLetters(const std::uint8_t* message, std::uint8_t* letters) const {
    std::uint64_t state = inner::StartState(0);
    int previous = leadLetter_, run = leadRun_, gc = primerGc_;
    const int count = static_cast<int>(letterBits_.size());
    for (int i = 0; i < count; ++i) {
        const LetterBits at = letterBits_[static_cast<std::size_t>(i)];
        const auto value = static_cast<unsigned>(BigEndianWordAt(message + at.byte) >> at.shift) & at.mask;
        const int letter = inner::LetterOf(state, value);
        state = inner::NextState(state, value);
        letters[i] = static_cast<std::uint8_t>(letter);
        run = letter == previous ? run + 1 : 1;
        previous = letter;
        gc += static_cast<int>((kGcLetters >> letter) & 1);
        if (run > maxRun_) return false;
    }
    // The body's last run goes on into the closing primer: 2 letters meeting 2 equal ones make 4,
    // too long where 3 is the limit.
    if (previous == trailLetter_ && run + trailRun_ > maxRun_) return false;
    return gc >= gcMin_ && gc <= gcMax_;
}

bool NanoporeEncoder::Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const {
    const Scrambler& scrambler = scrambler_;
    const OligoLayout& layout = scrambler.Layout();
    const int letters = static_cast<int>(letterBits_.size());
    std::uint8_t plain[kMessageRoom] = {};
    std::uint8_t code[256];
    // The top byte of the wrapped 32-bit product: address 1 starts at seed 0x9E = 158, address 2
    // at 0x3C = 60.
    const int firstSeed = static_cast<int>((address * 0x9E3779B1u) >> 24);
    const std::uint32_t check = scrambler.Check(address, payload);
    const std::uint64_t plainTail = (std::uint64_t{address} << layout.checkBits) | check;
    for (int attempt = 0; attempt < kSeedCount; ++attempt) {
        const int seed = (firstSeed + attempt) & (kSeedCount - 1);
        plain[0] = static_cast<std::uint8_t>(seed);
        // Scrambling works in place, so each attempt needs a fresh copy of the payload, or the
        // seeds' streams would pile up.
        std::memcpy(plain + 1, payload, static_cast<std::size_t>(layout.payloadBytes));
        scrambler.ScramblePayload(seed, address, plain + 1);
        WriteTail(plain, kSeedBits + 8 * layout.payloadBytes, layout.tailBits(), plainTail ^ scrambler.TailMask(seed));
        if (ScreenedLetters(plain, code)) {
            // The body is written only here, so it stays untouched when no seed passes.
            PackLetters(code, letters, body);
            return true;
        }
    }
    return false;
}

Letters PlainBodyOf(const std::vector<std::uint8_t>& message, int length) {
    Letters letters(static_cast<std::size_t>(length));
    UnpackLetters(message.data(), length, letters.data());
    return letters;
}

}  // namespace quenlix::pool
