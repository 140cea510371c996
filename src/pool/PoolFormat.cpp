#include "pool/PoolFormat.h"

#include <isa-l/crc.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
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

// The first output is thrown away: the call is there to move the state on from the raw key. The
// seed then goes in at bit 40, above a 32-bit address, so different (seed, address) pairs start
// from different states. EncodeWords and EncodeFourSeeds build this state inline and must change
// together with it.
std::uint64_t StreamStart(std::uint64_t key, int seed, std::uint64_t address) {
    std::uint64_t state = key;
    NextSplitMix(state);
    state ^= (static_cast<std::uint64_t>(seed) << 40) ^ address;
    return state;
}

// Forty one bits fill the slot below the seed. A 32-bit address cannot equal that, so a tail mask
// does not start from the state of a payload stream under the same seed.
constexpr std::uint64_t kTailStream = 0xFFFFFFFFFFULL;  // the address slot of the tail masks' streams

// The smallest number of bits that can number `count` things from 0: 1000 gives 10, 1024 also 10,
// 1025 gives 11, and 0 or 1 gives 0. The bound of 64 comes first in the condition because a shift
// by 64 is undefined.
int BitsFor(std::uint64_t count) {
    int bits = 0;
    while (bits < 64 && (std::uint64_t{1} << bits) < count) {
        ++bits;
    }
    return bits;
}

// With the letter values G 0, A 1, T 2, C 3, the two bits agree just for G (00) and C (11), so
// their XOR in the low bit is 0 for those.
bool IsGc(int value) { return ((value ^ (value >> 1)) & 1) == 0; }

// What one packed byte (four letters) contributes to the screen.
struct ByteRuns {
    // `leadRun` and `trailRun` are the runs touching the byte's two ends, which may join a
    // neighbour's run; `innerMax` is the longest run inside the byte alone.
    std::uint8_t first, last, leadRun, trailRun, innerMax, gc;
};

// Byte 0x05 is 00 00 01 01, or G G A A: first 0, last 1, leadRun 2, trailRun 2, innerMax 2, gc 2.
// For four equal letters leadRun and trailRun are both 4, which Passes relies on to extend a run
// across a whole byte.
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

// The inverse of WriteTail. In the aligned case whole bytes are gathered and the unused low bits
// dropped: AB CD E0 read as 20 bits is 0xABCDE0 >> 4 = 0xABCDE.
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

// The tail starts on a byte (after the 8-bit seed and whole payload bytes)
// and ends the body: its bits go in whole bytes, the last byte's low bits
// zero; anywhere else bit by bit.
void WriteTail(std::uint8_t* packed, int firstBit, int bits, std::uint64_t value) {
    // The value is moved to the top of the word and sent out a byte at a time: 20 bits 0xABCDE
    // become AB CD E0. `bits` must be at least 1, as a shift by 64 is undefined. The last byte is
    // overwritten whole, so nothing may share it after the tail.
    if ((firstBit & 7) == 0 && bits <= 56) {
        std::uint64_t aligned = value << (64 - bits);
        const int bytes = (bits + 7) / 8;
        for (int i = 0; i < bytes; ++i, aligned <<= 8) packed[(firstBit >> 3) + i] = static_cast<std::uint8_t>(aligned >> 56);
        return;
    }
    // For an unaligned or longer tail each bit is set or cleared by itself, which leaves the
    // neighbouring bits of shared bytes as they were.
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

// A letter carries two bits. What is left after the seed, the widest address and the smallest
// check is rounded down to whole bytes; DataLayout gives the bits lost in rounding to the tail.
int PayloadBytesFor(int length) {
    return (2 * length - kSeedBits - kHeaderAddressBits - kMinCheckBits) / 8;
}

OligoLayout DataLayout(int length, std::uint64_t oligoCount) {
    OligoLayout layout;
    layout.length = length;
    layout.payloadBytes = PayloadBytesFor(length);
    // A pool beyond the widest address of version 1 gives a payload byte
    // to the tail, so that the address grows and the check keeps its bits.
    const bool wide = oligoCount > (std::uint64_t{1} << kHeaderAddressBits);
    if (wide) --layout.payloadBytes;
    const int tail = 2 * length - kSeedBits - 8 * layout.payloadBytes;
    layout.addressBits = std::clamp(BitsFor(oligoCount), 8, wide ? kWidestDataAddressBits : kHeaderAddressBits);
    layout.checkBits = tail - layout.addressBits;
    return layout;
}

// The payload size does not depend on the oligo count, so a header oligo has the same payload and
// tail sizes as a data oligo of its length; only the split inside the tail differs. The address
// width is fixed here, so the layout follows from the length alone, without the count.
OligoLayout HeaderLayout(int length) {
    OligoLayout layout = DataLayout(length, 0);
    const int tail = layout.tailBits();
    layout.addressBits = kHeaderAddressBits;
    layout.checkBits = tail - kHeaderAddressBits;
    return layout;
}

int LetterValue(char letter) {
    // The cast to unsigned char keeps a byte above 127 from becoming a negative index where char
    // is signed.
    const std::uint8_t value = kReadLetterValues[static_cast<unsigned char>(letter)];
    return value == codec::kNoValue ? -1 : value;
}

// This order fixes the letter values for the whole format; IsGc depends on G and C being 0 and 3.
// Bits above the low two are ignored.
char LetterOf(std::uint8_t value) { return "GATC"[value & 3]; }

// Throws at the first character without a letter value, so a returned sequence holds one value for
// each character of the text. An empty text gives an empty sequence.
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
    // One pass from both ends, each pair swapped and complemented.
    std::size_t i = 0, j = count;
    for (; i + 1 < j; ++i) {
        --j;
        const std::uint8_t front = letters[i];
        letters[i] = Complement(letters[j]);
        letters[j] = Complement(front);
    }
    if (i + 1 == j) letters[i] = Complement(letters[i]);
}

// The reverse primer is kept as its reverse complement because that is how it reads on the strand
// that holds the body: GGAT given as the reverse primer follows the body as ATCC. Either text with
// a bad letter makes LettersOf throw.
Primers MakePrimers(std::string_view forward, std::string_view reverse) {
    Primers primers;
    primers.forward = LettersOf(forward);
    primers.reverseComplementOfReverse = LettersOf(reverse);
    ReverseComplement(primers.reverseComplementOfReverse.data(), primers.reverseComplementOfReverse.size());
    return primers;
}

// Sums up the primers once, so that Passes needs to look only at the body: their G and C count,
// the run that ends the forward primer and the run that begins the trailing one. Without a primer
// on a side, that side's letter keeps its initial value, which must match no letter.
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
            // A run too long inside a primer is there whatever the body holds, so it is recorded
            // apart from the tests on the body. `run` starts again at 0 for the second primer,
            // since the body lies between the two.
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

// Walks the packed body four letters at a time with the run carried from byte to byte, starting
// with the forward primer's last run. Expects `body` to hold bodyLength_ letters, the first in the
// top two bits of byte 0.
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
            // With a limit of 3 and a run of two G so far, the byte G G A C would make four: 2 + 2
            // > 3 fails, though the byte's own longest run is 2.
            if (run + entry.leadRun > maxRun) return false;
            // Only a byte of four equal letters carries the earlier run through to the next byte;
            // otherwise the run that is still open is the one at the byte's end.
            run = entry.leadRun == 4 ? run + 4 : entry.trailRun;
        } else {
            run = entry.trailRun;
        }
        current = entry.last;
    }
    // The letters after the last whole byte, one by one: a body of 150 letters has 37 whole bytes,
    // and letters 148 and 149 are handled here.
    for (int i = wholeBytes * 4; i < bodyLength_; ++i) {
        const int letter = (body[i >> 2] >> (6 - 2 * (i & 3))) & 3;
        gc += IsGc(letter);
        run = letter == current ? run + 1 : 1;
        current = letter;
        if (run > maxRun) return false;
    }
    // The run still open at the body's end goes on into the trailing primer.
    if (current == trailLetter_ && run + trailRun_ > maxRun) return false;
    // Primers count in both the GC sum and the length. Multiplying instead of dividing keeps the
    // limits exact: for 200 letters and a low limit of 40 percent, 79 fails (7900 < 8000) and 80
    // passes.
    return 100 * gc >= screen_.gcLowPercent * totalLength_ && 100 * gc <= screen_.gcHighPercent * totalLength_;
}

Scrambler::Scrambler(std::uint64_t key, const OligoLayout& layout) : key_(key), layout_(layout) {
    std::uint8_t keyBytes[8];
    // The key is laid out lowest byte first by shifts, so the CRC is the same whatever the
    // processor's byte order.
    for (int i = 0; i < 8; ++i) keyBytes[i] = static_cast<std::uint8_t>(key >> (8 * i));
    keyCrc_ = crc32_gzip_refl(0, keyBytes, sizeof keyBytes);
    const int tail = layout.tailBits();
    // A shift by 64 is undefined, hence the separate case for a tail that fills the word.
    const std::uint64_t mask = tail >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
    for (int seed = 0; seed < kSeedCount; ++seed) {
        std::uint64_t state = StreamStart(key, seed, kTailStream);
        // The mask depends on the key and seed but not on the address: a decoder has to remove it
        // before it can know the address. The bits above the tail are cleared so that the XOR with
        // the tail stays within its width.
        tailMasks_[static_cast<std::size_t>(seed)] = NextSplitMix(state) & mask;
    }
}

// XOR with a stream fixed by key, seed and address, so a second call with the same arguments
// restores the payload. EncodeOligo and DecodeOligo both use it this way.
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
    // Handles the last partial word, or the whole payload on a big-endian processor, taking stream
    // bytes lowest first to match the loop above. With 35 bytes on a little-endian one, four words
    // are done there and the last 3 bytes use the low 3 bytes of a fifth output.
    for (; i < bytes; i += 8) {
        const std::uint64_t word = NextSplitMix(state);
        const int n = std::min(8, bytes - i);
        for (int j = 0; j < n; ++j) {
            payload[i + j] ^= static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
}

// ISA-L's crc32_gzip_refl is zlib's CRC-32 (same polynomial, initial value
// and final XOR, and it continues from a previous value the same way); on
// the few dozen bytes of a check it takes about a quarter of zlib's time.
// The key's bytes come first and are the same for every oligo: their CRC
// is kept, and the address and payload follow in one call.
std::uint32_t Scrambler::Check(std::uint32_t address, const std::uint8_t* payload) const {
    // Room for the address and a payload of up to 64 bytes; a longer one takes two calls, which
    // give the same CRC because the second continues from the first.
    std::uint8_t bytes[4 + 64];
    const auto payloadBytes = static_cast<std::size_t>(layout_.payloadBytes);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(address >> (8 * i));
    std::uint32_t crc;
    if (payloadBytes <= sizeof bytes - 4) {
        std::memcpy(bytes + 4, payload, payloadBytes);
        crc = crc32_gzip_refl(keyCrc_, bytes, 4 + payloadBytes);
    } else {
        crc = crc32_gzip_refl(crc32_gzip_refl(keyCrc_, bytes, 4), payload, payloadBytes);
    }
    // Keeps the low checkBits bits of the CRC. checkBits must be below 32 for the shift to be
    // defined.
    return crc & ((std::uint32_t{1} << layout_.checkBits) - 1);
}

// Check without the copy, for a caller that already has the address, lowest byte first, directly
// before the payload. PlainWords lays its buffer out for this call; the result must equal that of
// Check or the body would not decode.
std::uint32_t Scrambler::CheckOf(const std::uint8_t* addressThenPayload) const {
    const std::uint32_t crc = crc32_gzip_refl(keyCrc_, addressThenPayload, 4 + static_cast<std::uint64_t>(layout_.payloadBytes));
    return crc & ((std::uint32_t{1} << layout_.checkBits) - 1);
}

// On success `body` holds the first passing candidate; on false no seed passed and it holds the
// last one tried, which must not be used. `body` needs bodyBytes() bytes and `payload`
// payloadBytes.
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
    // The address must fit in addressBits, because WriteTail keeps only the tail's width and
    // higher bits would be lost.
    const std::uint64_t plainTail = (std::uint64_t{address} << layout.checkBits) | check;
    for (int attempt = 0; attempt < kSeedCount; ++attempt) {
        // The AND wraps past the last seed back to 0, so each seed is tried once; this needs
        // kSeedCount to be a power of two.
        const int seed = (firstSeed + attempt) & (kSeedCount - 1);
        body[0] = static_cast<std::uint8_t>(seed);
        // The plain payload is copied in again for each attempt, since scrambling changes it in
        // place and would otherwise pile one stream on another.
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


namespace {

// The step that NextSplitMix adds to its state on each call. Output j, counted from 1, is
// therefore MixSplitMix(start + j * kGolden), and any output can be had without the ones before
// it.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kLowBitOfEachLetter = 0x5555555555555555ULL;

// The SplitMix64 output for a state already advanced.
inline std::uint64_t MixSplitMix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Screens counts bits with std::popcount. An x86-64 build that does not take the instruction for
// granted asks the processor at run time before the word path is chosen.
bool HasPopcount() {
#if defined(__x86_64__) && !defined(__POPCNT__)
    return __builtin_cpu_supports("popcnt");
#else
    return true;
#endif
}

// The bits of the first `letters` letters of a word (0 to 32), the first
// letter in the top two bits.
constexpr std::uint64_t FirstLetters(int letters) {
    if (letters <= 0) return 0;
    if (letters >= 32) return ~std::uint64_t{0};
    return ~std::uint64_t{0} << (64 - 2 * letters);
}

// `bits` (at most 56) most significant first from `byteOffset` on, as the
// two little-endian words of bytes that hold them there.
std::array<std::uint64_t, 2> BytesAt(std::uint64_t value, int bits, int byteOffset) {
    // The 20 bits 0xABCDE at offset 38 become the bytes AB CD E0 and are moved up by 6 bytes: AB
    // and CD are the top two bytes of the first word, E0 the lowest of the second. At most 7 bytes
    // start at most 7 bytes into a word, so two words hold them. A shift of 0 is kept apart to
    // avoid a shift by 64.
    const std::uint64_t bytes = __builtin_bswap64(value << (64 - bits));  // first byte lowest
    const int shift = 8 * (byteOffset % 8);
    return {bytes << shift, shift == 0 ? 0 : bytes >> (64 - shift)};
}

}  // namespace

// Works out once what each encode needs: stream and tail masks by word, and the screen's limits as
// bit patterns. If the word path does not apply, the constructor stops early and Encode uses
// EncodeOligo, which needs none of these fields.
OligoEncoder::OligoEncoder(const Scrambler& scrambler, const ScreenTest& screen, bool fourSeeds)
    : scrambler_(scrambler), screen_(screen) {
    const OligoLayout& layout = scrambler.Layout();
    const int length = layout.length;
    const int maxRun = screen.screen_.maxRun;
    bodyWords_ = (layout.bodyBytes() + 7) / 8;
    // Runs of 32 or more do not fit the word masks; nor does a body shorter
    // than a word. Such pools are left to the letter-by-letter screen.
    wordwise_ = std::endian::native == std::endian::little && length >= 32 && screen.bodyLength_ == length &&
                maxRun >= 1 && maxRun < 32 && bodyWords_ < kMaxWords && layout.tailBits() <= 56 && HasPopcount();
    if (!wordwise_) return;

    const int payloadBytes = layout.payloadBytes;
    streamWords_ = (payloadBytes + 7) / 8;
    // Keeps the last stream word off the tail bits that share its word. For 35 payload bytes the
    // mask is 0xFFFFFF, and the tail begins at byte 3 of word 4.
    lastStreamMask_ = payloadBytes % 8 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * (payloadBytes % 8))) - 1;
    tailWord_ = payloadBytes / 8;
    tailWords_.resize(kSeedCount);
    for (int seed = 0; seed < kSeedCount; ++seed) {
        tailWords_[static_cast<std::size_t>(seed)] = BytesAt(scrambler.TailMask(seed), layout.tailBits(), payloadBytes);
    }
    // The same tail masks as two flat arrays, so that four neighbouring seeds load at once. The
    // three extra entries repeat seeds 0, 1 and 2, so a load that starts at the last seed stays
    // inside the array and wraps as the seeds do.
    for (int i = 0; i < kSeedCount + 3; ++i) {
        tailFirstWords_.push_back(tailWords_[static_cast<std::size_t>(i % kSeedCount)][0]);
        tailSecondWords_.push_back(tailWords_[static_cast<std::size_t>(i % kSeedCount)][1]);
    }
#if defined(__x86_64__)
    fourSeeds_ = fourSeeds && __builtin_cpu_supports("avx2");
#else
    (void)fourSeeds;
#endif
    for (int k = 0; k < bodyWords_; ++k) {
        gcSlots_[static_cast<std::size_t>(k)] = kLowBitOfEachLetter & FirstLetters(length - 32 * k);
        // One letter fewer than gcSlots_, since the body's last letter has no next one to be
        // compared with.
        pairSlots_[static_cast<std::size_t>(k)] = kLowBitOfEachLetter & FirstLetters(length - 1 - 32 * k);
    }
    // A run longer than maxRun is maxRun equal neighbours in a row. Pairs of
    // neighbours that hold for `covered` letters in a row, ANDed with the
    // same shifted by `step` <= `covered`, hold for `covered + step`.
    for (int covered = 1; covered < maxRun;) {
        // For maxRun 3: one pair is covered at first, a step of 1 makes it 2, and another step of
        // 1 makes it 3, so a bit that survives stands for four equal letters. For maxRun 1 there
        // are no steps, and any equal pair fails.
        const int step = std::min(covered, maxRun - covered);
        runShifts_[static_cast<std::size_t>(runSteps_++)] = 2 * step;
        covered += step;
    }
    const int total = screen.totalLength_;
    // The range starts out empty, so if no GC count fits the limits, Screens refuses each body.
    gcMin_ = length + 1;
    gcMax_ = -1;
    for (int gc = 0; gc <= length; ++gc) {
        const int all = gc + screen.primerGc_;
        // The inequality of ScreenTest::Passes, solved ahead for the body's own count. With a body
        // of 150, primers of 40 letters with 20 G or C, and limits of 40 and 60 percent, the total
        // must be 76 to 114, so gcMin_ is 56 and gcMax_ is 94.
        if (100 * all >= screen.screen_.gcLowPercent * total && 100 * all <= screen.screen_.gcHighPercent * total) {
            gcMin_ = std::min(gcMin_, gc);
            gcMax_ = gc;
        }
    }
    // The forward primer ends in a run of `leadRun_` letters: the body may
    // not start with enough of the same letter to make it longer than
    // maxRun. (A primer run already too long fails at the first such letter.)
    if (screen.leadLetter_ >= 0) {
        // With maxRun 3 and a primer ending in a run of 2, a body starting with 2 more of that
        // letter makes 4, so 2 letters are compared.
        const int letters = std::max(1, maxRun - screen.leadRun_ + 1);
        leadMask_ = FirstLetters(letters);
        // Multiplying by the 0101... pattern copies the two-bit letter into each slot of the word;
        // the mask keeps the slots that are compared.
        leadPattern_ = static_cast<std::uint64_t>(screen.leadLetter_) * kLowBitOfEachLetter & leadMask_;
    } else {
        leadMask_ = 0;
        leadPattern_ = 1;  // never met
    }
    if (screen.trailLetter_ >= 0) {
        const int letters = std::max(1, maxRun - screen.trailRun_ + 1);
        // Here the compared letters are the last ones of a 32-letter window, so the mask takes the
        // low bits.
        trailMask_ = ~FirstLetters(32 - letters);
        trailPattern_ = static_cast<std::uint64_t>(screen.trailLetter_) * kLowBitOfEachLetter & trailMask_;
    } else {
        trailMask_ = 0;
        trailPattern_ = 1;
    }
    // Where the body's last 32 letters begin, as a word and a bit within it. For 150 letters that
    // is bit 2 * 118 = 236: word 3, shift 44. This is why the word path needs at least 32 letters.
    trailWindowWord_ = 2 * (length - 32) / 64;
    trailWindowShift_ = 2 * (length - 32) % 64;
}

// `words` holds the body's letters, 32 a word with the first in the top
// bits, then a zero word.
template <int Words>
QUENLIX_WORDWISE_TARGET bool OligoEncoder::Screens(const std::uint64_t* words) const {
    // Gives the verdict of ScreenTest::Passes without walking the letters. After the loops, a bit
    // left in `pairs` marks a letter that begins maxRun equal neighbours in a row, which is a run
    // longer than allowed.
    int gc = 0;
    std::uint64_t pairs[Words + 1];
    #pragma GCC unroll 8
    for (int k = 0; k < Words; ++k) {
        const std::uint64_t w = words[k];
        // G (00) and C (11) are the letters whose two bits agree.
        gc += std::popcount(~(w ^ (w >> 1)) & gcSlots_[static_cast<std::size_t>(k)]);
        // Each letter beside the next one, the last one beside the next word's first.
        const std::uint64_t next = (w << 2) | (words[k + 1] >> 62);
        const std::uint64_t differ = w ^ next;
        // Two letters are equal if neither of their bits differs; the result is one bit for each
        // letter, in its low slot.
        pairs[k] = ~(differ | (differ >> 1)) & pairSlots_[static_cast<std::size_t>(k)];
    }
    pairs[Words] = 0;
    for (int step = 0; step < runSteps_; ++step) {
        const int shift = runShifts_[static_cast<std::size_t>(step)];
        #pragma GCC unroll 8
        // Going upward matters: word k needs the bits of word k + 1 as they were before this step,
        // and that word has not been changed yet.
        for (int k = 0; k < Words; ++k) pairs[k] &= (pairs[k] << shift) | (pairs[k + 1] >> (64 - shift));
    }
    std::uint64_t longRuns = 0;
    #pragma GCC unroll 8
    for (int k = 0; k < Words; ++k) longRuns |= pairs[k];
    // For 150 letters this is words[3] << 44 | words[4] >> 20. The right shift is done in two
    // parts so that a window shift of 0 gives 0 and not an undefined shift by 64. The zero word at
    // the end makes the word after the window readable.
    const std::uint64_t last32 = (words[trailWindowWord_] << trailWindowShift_) |
                                 ((words[trailWindowWord_ + 1] >> 1) >> (63 - trailWindowShift_));
    const bool leadTooLong = (words[0] & leadMask_) == leadPattern_;
    const bool trailTooLong = (last32 & trailMask_) == trailPattern_;
    const bool gcFits = (gc >= gcMin_) & (gc <= gcMax_);
    return (longRuns == 0) & !leadTooLong & !trailTooLong & gcFits;
}

// `plain` has kMaxWords + 1 words. The payload is copied by whole words
// and then bytes, inline: a call of memcpy for a few dozen bytes costs as
// much as the copy, and this runs for every oligo.
void OligoEncoder::PlainWords(std::uint32_t address, const std::uint8_t* payload, std::uint64_t* plain) const {
    const OligoLayout& layout = scrambler_.Layout();
    const int payloadBytes = layout.payloadBytes;
    // The address's bytes, then the payload, as the check wants them.
    std::uint8_t bytes[8 + 8 * (kMaxWords + 1)] = {};
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    std::uint8_t* const after = bytes + 8;
    int i = 0;
    for (; i + 8 <= payloadBytes; i += 8) std::memcpy(after + i, payload + i, 8);
    for (; i < payloadBytes; ++i) after[i] = payload[i];
    const std::uint32_t check = scrambler_.CheckOf(bytes + 4);
    for (int k = 0; k <= kMaxWords; ++k) std::memcpy(plain + k, after + 8 * k, 8);
    const std::array<std::uint64_t, 2> plainTail =
        BytesAt((std::uint64_t{address} << layout.checkBits) | check, layout.tailBits(), payloadBytes);
    plain[tailWord_] ^= plainTail[0];
    plain[tailWord_ + 1] ^= plainTail[1];
}

// The body as bytes is the seed, then the scrambled payload and tail: the
// payload's key stream applies to little-endian words of the bytes after
// the seed, and the screen wants big-endian words from the seed on, so
// each candidate is made in the first form and turned into the second.
template <int Words>
QUENLIX_WORDWISE_TARGET bool OligoEncoder::EncodeWords(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const {
    // Same seeds in the same order as EncodeOligo, but `body` is written only once a candidate
    // passes, so on false it is left untouched.
    const OligoLayout& layout = scrambler_.Layout();
    std::uint64_t plain[kMaxWords + 1];
    PlainWords(address, payload, plain);
    std::uint64_t advancedKey = scrambler_.Key();
    NextSplitMix(advancedKey);
    // StreamStart with the seed left out: XOR can be done in any order, so the key and address
    // part is shared by all attempts.
    const std::uint64_t stateOfAddress = advancedKey ^ address;
    const int firstSeed = static_cast<int>((address * 0x9E3779B1u) >> 24);
    for (int attempt = 0; attempt < kSeedCount; ++attempt) {
        const int seed = (firstSeed + attempt) & (kSeedCount - 1);
        const std::uint64_t state = stateOfAddress ^ (static_cast<std::uint64_t>(seed) << 40);
        std::uint64_t after[kMaxWords + 1];  // the bytes after the seed
        #pragma GCC unroll 9
        for (int k = 0; k <= kMaxWords; ++k) after[k] = plain[k];
#pragma GCC unroll 8
        for (int j = 0; j < streamWords_; ++j) {
            const std::uint64_t stream = MixSplitMix(state + kGolden * static_cast<std::uint64_t>(j + 1));
            after[j] ^= j + 1 == streamWords_ ? stream & lastStreamMask_ : stream;
        }
        const std::array<std::uint64_t, 2>& tailMask = tailWords_[static_cast<std::size_t>(seed)];
        after[tailWord_] ^= tailMask[0];
        after[tailWord_ + 1] ^= tailMask[1];
        std::uint64_t words[Words + 1];
        // The seed goes in as the first byte and pushes the others up by one. After the byte swap
        // it is in the top 8 bits, so the body's first letter is in the top two. Each later word
        // takes the byte pushed out of the word before.
        words[0] = __builtin_bswap64((after[0] << 8) | static_cast<std::uint64_t>(seed));
        #pragma GCC unroll 8
        for (int k = 1; k < Words; ++k) words[k] = __builtin_bswap64((after[k] << 8) | (after[k - 1] >> 56));
        words[Words] = 0;
        if (Screens<Words>(words)) {
            body[0] = static_cast<std::uint8_t>(seed);
            // The words still hold the bytes in memory order on a little-endian processor, the
            // only kind for which wordwise_ is set.
            std::memcpy(body + 1, after, static_cast<std::size_t>(layout.bodyBytes() - 1));
            return true;
        }
    }
    return false;
}


#if defined(__x86_64__)
namespace {

// The low 64 bits of each lane times a constant (AVX2 multiplies 32-bit
// halves only).
QUENLIX_FOUR_SEEDS_TARGET inline __m256i TimesConstant(__m256i a, std::uint64_t constant) {
    const __m256i low = _mm256_set1_epi64x(static_cast<long long>(constant & 0xFFFFFFFFu));
    const __m256i high = _mm256_set1_epi64x(static_cast<long long>(constant >> 32));
    // Split into 32-bit halves, the product is low * low plus the two cross products moved up by
    // 32 bits; high * high would start at bit 64 and drops out.
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), low), _mm256_mul_epu32(a, high));
    return _mm256_add_epi64(_mm256_mul_epu32(a, low), _mm256_slli_epi64(cross, 32));
}

QUENLIX_FOUR_SEEDS_TARGET inline __m256i MixFour(__m256i z) {
    z = TimesConstant(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), 0xBF58476D1CE4E5B9ULL);
    z = TimesConstant(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), 0x94D049BB133111EBULL);
    return _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
}

QUENLIX_FOUR_SEEDS_TARGET inline __m256i ByteSwapFour(__m256i v) {
    // The shuffle works within each 128-bit half, so the order is given twice.
    const __m256i order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                           7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    return _mm256_shuffle_epi8(v, order);
}

// The set bits of each byte.
QUENLIX_FOUR_SEEDS_TARGET inline __m256i ByteBitCounts(__m256i v) {
    const __m256i counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                            0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    // Each byte is split into two nibbles that index the table. The 16-bit shift brings in bits of
    // the neighbouring byte, and the mask removes them.
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    return _mm256_add_epi8(_mm256_shuffle_epi8(counts, _mm256_and_si256(v, nibble)),
                           _mm256_shuffle_epi8(counts, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

QUENLIX_FOUR_SEEDS_TARGET inline __m256i Broadcast(std::uint64_t value) {
    return _mm256_set1_epi64x(static_cast<long long>(value));
}

}  // namespace

// Seeds s, s+1, s+2, s+3 in the four lanes: the same words and masks as
// EncodeWords and Screens, lane by lane; the first lane that passes is the
// first seed that passes.
template <int Words>
QUENLIX_FOUR_SEEDS_TARGET bool OligoEncoder::EncodeFourSeeds(std::uint32_t address, const std::uint8_t* payload,
                                                             std::uint8_t* body) const {
    // Takes seeds in batches of four from the address's first seed on, which covers each seed once
    // as long as kSeedCount is a multiple of 4. Like EncodeWords, it writes `body` only on
    // success.
    std::uint64_t plain[kMaxWords + 1];
    PlainWords(address, payload, plain);
    std::uint64_t advancedKey = scrambler_.Key();
    NextSplitMix(advancedKey);
    const __m256i stateOfAddress = Broadcast(advancedKey ^ address);
    const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
    const __m256i seedMask = Broadcast(kSeedCount - 1);
    const __m256i zero = _mm256_setzero_si256();
    const int firstSeed = static_cast<int>((address * 0x9E3779B1u) >> 24);
    const __m128i trailShift = _mm_cvtsi32_si128(trailWindowShift_);
    const __m128i trailShiftBack = _mm_cvtsi32_si128(63 - trailWindowShift_);
    for (int batch = 0; batch < kSeedCount / 4; ++batch) {
        const int seed0 = (firstSeed + 4 * batch) & (kSeedCount - 1);
        // The mask is applied again after adding the lane numbers, because a batch may run past
        // the last seed and go on at 0, in step with the extra entries of the tail arrays.
        const __m256i seeds = _mm256_and_si256(_mm256_add_epi64(Broadcast(static_cast<std::uint64_t>(seed0)), lanes), seedMask);
        const __m256i state = _mm256_xor_si256(stateOfAddress, _mm256_slli_epi64(seeds, 40));
        const __m256i tailFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tailFirstWords_.data() + seed0));
        const __m256i tailSecond = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tailSecondWords_.data() + seed0));
        // Words entries are enough: the bytes after the seed number at most 8 * Words - 1. If the
        // tail's second word would be entry Words, it holds only zeros and can be skipped.
        __m256i after[Words];
#pragma GCC unroll 8
        for (int k = 0; k < Words; ++k) {
            __m256i word = Broadcast(plain[k]);
            if (k < streamWords_) {
                __m256i stream = MixFour(_mm256_add_epi64(state, Broadcast(kGolden * static_cast<std::uint64_t>(k + 1))));
                if (k + 1 == streamWords_) stream = _mm256_and_si256(stream, Broadcast(lastStreamMask_));
                word = _mm256_xor_si256(word, stream);
            }
            if (k == tailWord_) word = _mm256_xor_si256(word, tailFirst);
            if (k == tailWord_ + 1) word = _mm256_xor_si256(word, tailSecond);
            after[k] = word;
        }
        __m256i words[Words + 1];
        words[0] = ByteSwapFour(_mm256_or_si256(_mm256_slli_epi64(after[0], 8), seeds));
#pragma GCC unroll 8
        for (int k = 1; k < Words; ++k) {
            words[k] = ByteSwapFour(_mm256_or_si256(_mm256_slli_epi64(after[k], 8), _mm256_srli_epi64(after[k - 1], 56)));
        }
        words[Words] = zero;

        // Counts are kept by byte across the words. A word adds at most 4 to a byte, one for each
        // letter, so the seven words of the largest case reach 28 and cannot overflow.
        __m256i gcBytes = zero;
        __m256i pairs[Words + 1];
#pragma GCC unroll 8
        for (int k = 0; k < Words; ++k) {
            const __m256i w = words[k];
            const __m256i gc = _mm256_andnot_si256(_mm256_xor_si256(w, _mm256_srli_epi64(w, 1)), Broadcast(gcSlots_[static_cast<std::size_t>(k)]));
            gcBytes = _mm256_add_epi8(gcBytes, ByteBitCounts(gc));
            const __m256i next = _mm256_or_si256(_mm256_slli_epi64(w, 2), _mm256_srli_epi64(words[k + 1], 62));
            const __m256i differ = _mm256_xor_si256(w, next);
            pairs[k] = _mm256_andnot_si256(_mm256_or_si256(differ, _mm256_srli_epi64(differ, 1)), Broadcast(pairSlots_[static_cast<std::size_t>(k)]));
        }
        pairs[Words] = zero;
        for (int step = 0; step < runSteps_; ++step) {
            const __m128i shift = _mm_cvtsi32_si128(runShifts_[static_cast<std::size_t>(step)]);
            const __m128i back = _mm_cvtsi32_si128(64 - runShifts_[static_cast<std::size_t>(step)]);
#pragma GCC unroll 8
            // As in Screens, upward order lets each word see its successor before this step
            // changes it.
            for (int k = 0; k < Words; ++k) {
                pairs[k] = _mm256_and_si256(pairs[k], _mm256_or_si256(_mm256_sll_epi64(pairs[k], shift), _mm256_srl_epi64(pairs[k + 1], back)));
            }
        }
        __m256i longRuns = zero;
        __m256i windowStart = zero, windowNext = zero;
#pragma GCC unroll 8
        for (int k = 0; k < Words; ++k) {
            longRuns = _mm256_or_si256(longRuns, pairs[k]);
            if (k == trailWindowWord_) {
                windowStart = words[k];
                windowNext = words[k + 1];
            }
        }
        const __m256i last32 = _mm256_or_si256(_mm256_sll_epi64(windowStart, trailShift),
                                               _mm256_srl_epi64(_mm256_srli_epi64(windowNext, 1), trailShiftBack));
        // Summing absolute differences from zero adds up the eight byte counts of each lane into
        // one 64-bit number.
        const __m256i gc = _mm256_sad_epu8(gcBytes, zero);
        // From here on a lane is all ones if it has failed a test. The comparison is true where no
        // long run was found, so it is inverted.
        __m256i fails = _mm256_xor_si256(_mm256_cmpeq_epi64(longRuns, zero), Broadcast(~std::uint64_t{0}));
        fails = _mm256_or_si256(fails, _mm256_cmpeq_epi64(_mm256_and_si256(words[0], Broadcast(leadMask_)), Broadcast(leadPattern_)));
        fails = _mm256_or_si256(fails, _mm256_cmpeq_epi64(_mm256_and_si256(last32, Broadcast(trailMask_)), Broadcast(trailPattern_)));
        fails = _mm256_or_si256(fails, _mm256_cmpgt_epi64(Broadcast(static_cast<std::uint64_t>(gcMin_)), gc));
        // The comparison is signed, so a gcMax_ of -1, set when no count fits, stays below any
        // count and fails each lane.
        fails = _mm256_or_si256(fails, _mm256_cmpgt_epi64(gc, Broadcast(static_cast<std::uint64_t>(gcMax_))));
        // One sign bit for each lane: if lanes 0 and 2 fail, the mask is 0101, passing is 1010,
        // and the lowest set bit picks lane 1, the earlier seed of the two.
        const int passing = ~_mm256_movemask_pd(_mm256_castsi256_pd(fails)) & 0xF;
        if (passing != 0) {
            const int lane = std::countr_zero(static_cast<unsigned>(passing));
            std::uint64_t laneWords[Words][4];
            for (int k = 0; k < Words; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(laneWords[k]), after[k]);
            std::uint64_t bytes[Words];
            for (int k = 0; k < Words; ++k) bytes[k] = laneWords[k][lane];
            body[0] = static_cast<std::uint8_t>((seed0 + lane) & (kSeedCount - 1));
            // Whole words, then the bytes of the last one that the body has.
            const int bodyBytes = scrambler_.Layout().bodyBytes();
            // A body of 38 bytes takes four whole words into bytes 1 to 32; bytes 33 to 37 then
            // come from the low 5 bytes of word 4. Copying whole words only while they fit keeps
            // the write inside `body`.
            int at = 1;
            for (int k = 0; at + 8 <= bodyBytes; ++k, at += 8) std::memcpy(body + at, &bytes[k], 8);
            for (std::uint64_t last = bytes[(at - 1) / 8]; at < bodyBytes; ++at) body[at] = static_cast<std::uint8_t>(last >> (8 * ((at - 1) % 8)));
            return true;
        }
    }
    return false;
}
#endif

bool OligoEncoder::Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const {
#if defined(__x86_64__)
    // The word count is a template argument, so the loops have fixed lengths, and the switch turns
    // the run-time count into it. A count without a case goes on to EncodeOligo; a body of exactly
    // 32 letters, which fills a single word, takes that way.
    if (wordwise_ && fourSeeds_) {
        switch (bodyWords_) {
            case 2: return EncodeFourSeeds<2>(address, payload, body);
            case 3: return EncodeFourSeeds<3>(address, payload, body);
            case 4: return EncodeFourSeeds<4>(address, payload, body);
            case 5: return EncodeFourSeeds<5>(address, payload, body);
            case 6: return EncodeFourSeeds<6>(address, payload, body);
            case 7: return EncodeFourSeeds<7>(address, payload, body);
            default: break;
        }
    }
#endif
    if (wordwise_) {
        switch (bodyWords_) {
            case 2: return EncodeWords<2>(address, payload, body);
            case 3: return EncodeWords<3>(address, payload, body);
            case 4: return EncodeWords<4>(address, payload, body);
            case 5: return EncodeWords<5>(address, payload, body);
            case 6: return EncodeWords<6>(address, payload, body);
            case 7: return EncodeWords<7>(address, payload, body);
            default: break;
        }
    }
    return EncodeOligo(scrambler_, screen_, address, payload, body);
}

// Always fills in `result` and `payload`; whether they mean anything is told by checkHolds alone.
// A misread seed, address or payload still yields some address and bytes, and the check is what
// tells them apart from a good read, with a chance match rarer the more check bits there are.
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
    // The check was made over the plain payload, so it can be compared only after unscrambling.
    result.checkHolds = scrambler.Check(result.address, payload) == check;
    return result;
}

namespace {

// Four letters (the low two bits of four bytes, the first letter in the
// lowest byte) as one packed byte, the first letter in its top pair: the
// product moves letter k by 30 - 10k bits, which puts the four side by
// side in bits 24-31; every other term of the product lies in bits
// 0-21 (without carries) or above bit 33.
std::uint8_t PackFour(const std::uint8_t* letters) {
    std::uint32_t four;
    std::memcpy(&four, letters, 4);
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::uint8_t>((std::uint64_t{four & 0x03030303U} * 0x40100401U) >> 24);
    } else {
        return static_cast<std::uint8_t>(((letters[0] & 3) << 6) | ((letters[1] & 3) << 4) | ((letters[2] & 3) << 2) | (letters[3] & 3));
    }
}

// A packed byte's four letters, one a byte, the first in the lowest byte.
constexpr std::array<std::uint32_t, 256> kUnpackedBytes = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint8_t four[4];
        for (unsigned k = 0; k < 4; ++k) four[k] = static_cast<std::uint8_t>((byte >> (6 - 2 * k)) & 3);
        table[byte] = std::bit_cast<std::uint32_t>(four);
    }
    return table;
}();

// A packed byte's four letters reversed and complemented.
constexpr std::array<std::uint8_t, 256> kReverseComplementBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned turned = 0;
        for (unsigned k = 0; k < 4; ++k) turned |= (3 - ((byte >> (2 * k)) & 3)) << (6 - 2 * k);
        table[byte] = static_cast<std::uint8_t>(turned);
    }
    return table;
}();

}  // namespace

void PackLetters(const std::uint8_t* letters, int count, std::uint8_t* packed) {
    int i = 0;
    for (; i + 4 <= count; i += 4) packed[i >> 2] = PackFour(letters + i);
    if (i < count) {
        std::uint8_t last = 0;
        for (int k = 0; i + k < count; ++k) last = static_cast<std::uint8_t>(last | (letters[i + k] & 3) << (6 - 2 * k));
        packed[i >> 2] = last;
    }
}

void UnpackLetters(const std::uint8_t* packed, int count, std::uint8_t* letters) {
    int i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(letters + i, &kUnpackedBytes[packed[i >> 2]], 4);
    for (; i < count; ++i) letters[i] = (packed[i >> 2] >> (6 - 2 * (i & 3))) & 3;
}

void ReverseComplementPacked(const std::uint8_t* packed, int count, std::uint8_t* turned) {
    if (count <= 0) return;
    const int bytes = (count + 3) / 4;
    // Byte by byte from the end, each byte's letters turned; the first
    // `pad` letters so made are the complement of the unused pairs of the
    // last byte, shifted out.
    const int shift = 2 * (4 * bytes - count);
    std::uint8_t next = kReverseComplementBytes[packed[bytes - 1]];
    for (int j = 0; j + 1 < bytes; ++j) {
        const std::uint8_t after = kReverseComplementBytes[packed[bytes - 2 - j]];
        turned[j] = static_cast<std::uint8_t>((next << shift) | (shift == 0 ? 0 : after >> (8 - shift)));
        next = after;
    }
    turned[bytes - 1] = static_cast<std::uint8_t>(next << shift);
}

// File bits for each letter synthesized: 1000 bytes in 40 oligos of 100 letters are 8000 / 4000 =
// 2.0. The product is taken in double so that it cannot overflow an integer, and zero oligos or
// letters give 0 instead of a division by zero.
double BitsPerLetter(std::uint64_t fileBytes, std::uint64_t oligos, int length) {
    if (oligos == 0 || length == 0) return 0.0;
    return 8.0 * static_cast<double>(fileBytes) / (static_cast<double>(oligos) * length);
}

}  // namespace quenlix::pool
