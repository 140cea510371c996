#include "pool/PoolFormat.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace quenlix::pool {

namespace {

// SplitMix64: a small, well-mixed generator whose whole state is one word,
// so that every (key, seed, address) starts its own stream at no cost.
std::uint64_t NextSplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t StreamStart(std::uint64_t key, int seed, std::uint64_t address) {
    std::uint64_t state = key;
    NextSplitMix(state);
    state ^= (static_cast<std::uint64_t>(seed) << 40) ^ address;
    return state;
}

constexpr std::uint64_t kTailStream = 0xFFFFFFFFFFULL;  // the address slot of the tail masks' streams

int BitsFor(std::uint64_t count) {
    int bits = 0;
    while (bits < 64 && (std::uint64_t{1} << bits) < count) {
        ++bits;
    }
    return bits;
}

bool IsGc(int value) { return ((value ^ (value >> 1)) & 1) == 0; }

// What one packed byte (four letters) contributes to the screen.
struct ByteRuns {
    std::uint8_t first, last, leadRun, trailRun, innerMax, gc;
};

std::array<ByteRuns, 256> MakeByteRuns() {
    std::array<ByteRuns, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        int letters[4];
        for (int i = 0; i < 4; ++i) {
            letters[i] = (byte >> (6 - 2 * i)) & 3;
        }
        ByteRuns& entry = table[static_cast<std::size_t>(byte)];
        entry.first = static_cast<std::uint8_t>(letters[0]);
        entry.last = static_cast<std::uint8_t>(letters[3]);
        int lead = 1;
        while (lead < 4 && letters[lead] == letters[0]) ++lead;
        int trail = 1;
        while (trail < 4 && letters[3 - trail] == letters[3]) ++trail;
        int best = 1, run = 1, gc = IsGc(letters[0]);
        for (int i = 1; i < 4; ++i) {
            run = letters[i] == letters[i - 1] ? run + 1 : 1;
            best = std::max(best, run);
            gc += IsGc(letters[i]);
        }
        entry.leadRun = static_cast<std::uint8_t>(lead);
        entry.trailRun = static_cast<std::uint8_t>(trail);
        entry.innerMax = static_cast<std::uint8_t>(best);
        entry.gc = static_cast<std::uint8_t>(gc);
    }
    return table;
}

const std::array<ByteRuns, 256> kByteRuns = MakeByteRuns();

// The tail starts on a byte (after the 8-bit seed and whole payload bytes)
// and ends the body: its bits go in whole, the last byte's low bits unused.
void WriteTail(std::uint8_t* packed, int firstBit, int bits, std::uint64_t value) {
    if ((firstBit & 7) == 0 && bits <= 56) {
        std::uint64_t aligned = value << (64 - bits);
        const int bytes = (bits + 7) / 8;
        for (int i = 0; i < bytes; ++i, aligned <<= 8) packed[(firstBit >> 3) + i] = static_cast<std::uint8_t>(aligned >> 56);
        return;
    }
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

std::uint64_t ReadTail(const std::uint8_t* packed, int firstBit, int bits) {
    std::uint64_t value = 0;
    if ((firstBit & 7) == 0 && bits <= 56) {
        const int bytes = (bits + 7) / 8;
        for (int i = 0; i < bytes; ++i) value = (value << 8) | packed[(firstBit >> 3) + i];
        return value >> (8 * bytes - bits);
    }
    for (int i = 0; i < bits; ++i) {
        const int bit = firstBit + i;
        value = (value << 1) | ((packed[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return value;
}

}  // namespace

int PayloadBytesFor(int length) {
    return (2 * length - kSeedBits - kHeaderAddressBits - kMinCheckBits) / 8;
}

OligoLayout DataLayout(int length, std::uint64_t oligoCount) {
    OligoLayout layout;
    layout.length = length;
    layout.payloadBytes = PayloadBytesFor(length);
    const int tail = 2 * length - kSeedBits - 8 * layout.payloadBytes;
    layout.addressBits = std::clamp(BitsFor(oligoCount), 8, kHeaderAddressBits);
    layout.checkBits = tail - layout.addressBits;
    return layout;
}

OligoLayout HeaderLayout(int length) {
    OligoLayout layout = DataLayout(length, 0);
    const int tail = layout.tailBits();
    layout.addressBits = kHeaderAddressBits;
    layout.checkBits = tail - kHeaderAddressBits;
    return layout;
}

namespace {
constexpr std::array<std::int8_t, 256> MakeLetterValues() {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) v = -1;
    values['G'] = values['g'] = 0;
    values['A'] = values['a'] = 1;
    values['T'] = values['t'] = 2;
    values['C'] = values['c'] = 3;
    return values;
}
constexpr std::array<std::int8_t, 256> kLetterValues = MakeLetterValues();
}  // namespace

int LetterValue(char letter) { return kLetterValues[static_cast<unsigned char>(letter)]; }

char LetterOf(std::uint8_t value) { return "GATC"[value & 3]; }

Letters LettersOf(std::string_view text) {
    Letters letters(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = LetterValue(text[i]);
        if (value < 0) {
            throw std::invalid_argument("'" + std::string(text) + "' holds a letter other than A, C, G, T");
        }
        letters[i] = static_cast<std::uint8_t>(value);
    }
    return letters;
}

std::string TextOf(const std::uint8_t* letters, std::size_t count) {
    std::string text(count, 'G');
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = LetterOf(letters[i]);
    }
    return text;
}

void ReverseComplement(std::uint8_t* letters, std::size_t count) {
    std::reverse(letters, letters + count);
    for (std::size_t i = 0; i < count; ++i) {
        letters[i] = Complement(letters[i]);
    }
}

Primers MakePrimers(std::string_view forward, std::string_view reverse) {
    Primers primers;
    primers.forward = LettersOf(forward);
    primers.reverseComplementOfReverse = LettersOf(reverse);
    ReverseComplement(primers.reverseComplementOfReverse.data(), primers.reverseComplementOfReverse.size());
    return primers;
}

ScreenTest::ScreenTest(const Screen& screen, const Primers& primers, int bodyLength)
    : screen_(screen), bodyLength_(bodyLength) {
    const Letters& lead = primers.forward;
    const Letters& trail = primers.reverseComplementOfReverse;
    totalLength_ = bodyLength + static_cast<int>(lead.size() + trail.size());
    for (const Letters* primer : {&lead, &trail}) {
        int run = 0;
        for (std::size_t i = 0; i < primer->size(); ++i) {
            primerGc_ += IsGc((*primer)[i]);
            run = i > 0 && (*primer)[i] == (*primer)[i - 1] ? run + 1 : 1;
            primersBreak_ = primersBreak_ || run > screen.maxRun;
        }
    }
    if (!lead.empty()) {
        leadLetter_ = lead.back();
        leadRun_ = 1;
        while (leadRun_ < static_cast<int>(lead.size()) && lead[lead.size() - 1 - leadRun_] == leadLetter_) ++leadRun_;
    }
    if (!trail.empty()) {
        trailLetter_ = trail.front();
        trailRun_ = 1;
        while (trailRun_ < static_cast<int>(trail.size()) && trail[trailRun_] == trailLetter_) ++trailRun_;
    }
}

bool ScreenTest::Passes(const std::uint8_t* body) const {
    const int maxRun = screen_.maxRun;
    int current = leadLetter_;
    int run = leadRun_;
    int gc = primerGc_;
    const int wholeBytes = bodyLength_ / 4;
    for (int i = 0; i < wholeBytes; ++i) {
        const ByteRuns& entry = kByteRuns[body[i]];
        gc += entry.gc;
        if (entry.innerMax > maxRun) return false;
        if (entry.first == current) {
            if (run + entry.leadRun > maxRun) return false;
            run = entry.leadRun == 4 ? run + 4 : entry.trailRun;
        } else {
            run = entry.trailRun;
        }
        current = entry.last;
    }
    for (int i = wholeBytes * 4; i < bodyLength_; ++i) {
        const int letter = (body[i >> 2] >> (6 - 2 * (i & 3))) & 3;
        gc += IsGc(letter);
        run = letter == current ? run + 1 : 1;
        current = letter;
        if (run > maxRun) return false;
    }
    if (current == trailLetter_ && run + trailRun_ > maxRun) return false;
    return 100 * gc >= screen_.gcLowPercent * totalLength_ && 100 * gc <= screen_.gcHighPercent * totalLength_;
}

Scrambler::Scrambler(std::uint64_t key, const OligoLayout& layout) : key_(key), layout_(layout) {
    const int tail = layout.tailBits();
    const std::uint64_t mask = tail >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
    for (int seed = 0; seed < kSeedCount; ++seed) {
        std::uint64_t state = StreamStart(key, seed, kTailStream);
        tailMasks_[static_cast<std::size_t>(seed)] = NextSplitMix(state) & mask;
    }
}

void Scrambler::ScramblePayload(int seed, std::uint32_t address, std::uint8_t* payload) const {
    std::uint64_t state = StreamStart(key_, seed, address);
    const int bytes = layout_.payloadBytes;
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: byte j of a word loaded in place is the
        // byte that the word's bits 8j..8j+7 scramble.
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, payload + i, 8);
            chunk ^= NextSplitMix(state);
            std::memcpy(payload + i, &chunk, 8);
        }
    }
    for (; i < bytes; i += 8) {
        const std::uint64_t word = NextSplitMix(state);
        const int n = std::min(8, bytes - i);
        for (int j = 0; j < n; ++j) {
            payload[i + j] ^= static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
}

std::uint32_t Scrambler::Check(std::uint32_t address, const std::uint8_t* payload) const {
    std::uint8_t prefix[12];
    for (int i = 0; i < 8; ++i) prefix[i] = static_cast<std::uint8_t>(key_ >> (8 * i));
    for (int i = 0; i < 4; ++i) prefix[8 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    uLong crc = crc32(0L, prefix, sizeof prefix);
    crc = crc32(crc, payload, static_cast<uInt>(layout_.payloadBytes));
    return static_cast<std::uint32_t>(crc) & ((std::uint32_t{1} << layout_.checkBits) - 1);
}

bool EncodeOligo(const Scrambler& scrambler, const ScreenTest& screen, std::uint32_t address,
                 const std::uint8_t* payload, std::uint8_t* body) {
    const OligoLayout& layout = scrambler.Layout();
    const int payloadBytes = layout.payloadBytes;
    const int tailStart = kSeedBits + 8 * payloadBytes;
    std::memset(body, 0, static_cast<std::size_t>(layout.bodyBytes()));
    // Seeds are tried from a point that the address picks, so that the
    // seeds in use spread evenly and a seed tells reads of different
    // addresses apart.
    const int firstSeed = static_cast<int>((address * 0x9E3779B1u) >> 24);
    // The check covers the key, the address and the plain payload, not the
    // seed: a read under a wrong seed unscrambles to other bytes anyway.
    const std::uint32_t check = scrambler.Check(address, payload);
    const std::uint64_t plainTail = (std::uint64_t{address} << layout.checkBits) | check;
    for (int attempt = 0; attempt < kSeedCount; ++attempt) {
        const int seed = (firstSeed + attempt) & (kSeedCount - 1);
        body[0] = static_cast<std::uint8_t>(seed);
        std::memcpy(body + 1, payload, static_cast<std::size_t>(payloadBytes));
        scrambler.ScramblePayload(seed, address, body + 1);
        const std::uint64_t tail = plainTail ^ scrambler.TailMask(seed);
        WriteTail(body, tailStart, layout.tailBits(), tail);
        if (screen.Passes(body)) {
            return true;
        }
    }
    return false;
}

DecodedOligo DecodeOligo(const Scrambler& scrambler, const std::uint8_t* body, std::uint8_t* payload) {
    const OligoLayout& layout = scrambler.Layout();
    DecodedOligo result;
    result.seed = body[0];
    const std::uint64_t tail =
        ReadTail(body, kSeedBits + 8 * layout.payloadBytes, layout.tailBits()) ^ scrambler.TailMask(result.seed);
    result.address = static_cast<std::uint32_t>(tail >> layout.checkBits);
    const auto check = static_cast<std::uint32_t>(tail & ((std::uint64_t{1} << layout.checkBits) - 1));
    std::memcpy(payload, body + 1, static_cast<std::size_t>(layout.payloadBytes));
    scrambler.ScramblePayload(result.seed, result.address, payload);
    result.checkHolds = scrambler.Check(result.address, payload) == check;
    return result;
}

void PackLetters(const std::uint8_t* letters, int count, std::uint8_t* packed) {
    std::memset(packed, 0, static_cast<std::size_t>((2 * count + 7) / 8));
    for (int i = 0; i < count; ++i) {
        packed[i >> 2] |= static_cast<std::uint8_t>((letters[i] & 3) << (6 - 2 * (i & 3)));
    }
}

void UnpackLetters(const std::uint8_t* packed, int count, std::uint8_t* letters) {
    for (int i = 0; i < count; ++i) {
        letters[i] = (packed[i >> 2] >> (6 - 2 * (i & 3))) & 3;
    }
}

double BitsPerLetter(std::uint64_t fileBytes, std::uint64_t oligos, int length) {
    if (oligos == 0 || length == 0) return 0.0;
    return 8.0 * static_cast<double>(fileBytes) / (static_cast<double>(oligos) * length);
}

}  // namespace quenlix::pool
