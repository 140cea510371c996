#pragma once
// The layout of one oligo of a pool and the rules that every oligo meets.
//
// An oligo body is L letters in the project's two-bit code (G 0, A 1, T 2,
// C 3), read as a string of 2L bits, most significant pair first:
//
//   [ seed: 8 bits ][ payload: 8P bits ][ address: a bits ][ check: c bits ]
//
// The seed (the first four letters) is written as it is and picks one of 256
// scramblings; everything after it is XORed with the scrambling's key
// stream. The encoder tries the seeds in turn and keeps the first whose
// oligo, primers included, meets the screen (G+C share and longest run).
// docs/pool-format.md is the full description, precise enough to decode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "letters/NucleotideCode.h"

namespace quenlix::pool {

inline constexpr int kSeedBits = 8;
inline constexpr int kSeedCount = 256;
inline constexpr int kHeaderAddressBits = 22;  // also the widest data address of version 1
// Version 2: data addresses of a pool of more than 2^22 oligos take bits of
// the payload (one byte fewer), up to this many.
inline constexpr int kWidestDataAddressBits = 30;
inline constexpr int kMinCheckBits = 6;
inline constexpr int kMinLength = 60;
// Longer oligos hold a run of four somewhere under too many of the 256
// scramblings (a 300-letter random text passes runs <= 3 three times in a
// hundred, so one oligo in a few thousand would find no seed).
inline constexpr int kMaxLength = 200;
inline constexpr std::uint64_t kHeaderKey = 0;  // headers are scrambled without the pool's key

// The sizes of an oligo's fields for a body of `length` letters and data
// addresses of `addressBits` bits.
struct OligoLayout {
    int length = 0;         // letters of the body, primers excluded
    int payloadBytes = 0;   // P
    int addressBits = 0;    // a
    int checkBits = 0;      // c
    int tailBits() const { return addressBits + checkBits; }
    int bodyBytes() const { return (2 * length + 7) / 8; }
};

// Payload bytes that an oligo of `length` letters carries: what is left of
// 2L bits after the seed, the widest address and the smallest check.
int PayloadBytesFor(int length);

// The layout of data oligos when the pool holds `oligoCount` data and
// redundancy oligos: the address takes the bits it needs (at least 8), the
// check the rest of the tail. Past 2^22 oligos (version 2 only) the
// payload is one byte shorter and the tail that much longer.
OligoLayout DataLayout(int length, std::uint64_t oligoCount);
OligoLayout HeaderLayout(int length);

// What every oligo, primers included, must meet.
struct Screen {
    int gcLowPercent = 40;
    int gcHighPercent = 60;
    int maxRun = 3;
};

// A sequence as letter values 0..3 (G, A, T, C).
using Letters = std::vector<std::uint8_t>;

// The values of the letters of a read, upper or lower case;
// codec::kNoValue (bit 2 set) for every other byte.
inline constexpr std::array<std::uint8_t, 256> kReadLetterValues = [] {
    std::array<std::uint8_t, 256> table = codec::kValueOfLetter;
    for (std::uint8_t value = 0; value < 4; ++value) {
        table[static_cast<unsigned char>(codec::kLetterOfValue[value] | 0x20)] = value;
    }
    return table;
}();

int LetterValue(char letter);  // -1 for anything but upper- or lower-case G, A, T, C
char LetterOf(std::uint8_t value);
Letters LettersOf(std::string_view text);  // throws std::invalid_argument for a letter outside the code
std::string TextOf(const std::uint8_t* letters, std::size_t count);
inline std::uint8_t Complement(std::uint8_t value) { return static_cast<std::uint8_t>(3 - value); }
void ReverseComplement(std::uint8_t* letters, std::size_t count);

// Primers around every body: the oligo is FWD, body, reverse complement of REV.
struct Primers {
    Letters forward;
    Letters reverseComplementOfReverse;
    bool empty() const { return forward.empty() && reverseComplementOfReverse.empty(); }
};
Primers MakePrimers(std::string_view forward, std::string_view reverse);

// Checks a body in its primers against the screen, without building the
// whole oligo. Precomputes what the primers contribute.
class ScreenTest {
public:
    ScreenTest(const Screen& screen, const Primers& primers, int bodyLength);
    bool Passes(const std::uint8_t* body) const;
    // The primers alone already break the screen (a run inside a primer).
    bool PrimersBreakScreen() const { return primersBreak_; }

private:
    friend class OligoEncoder;
    friend class NanoporeEncoder;
    Screen screen_;
    int bodyLength_;
    int totalLength_;
    int primerGc_ = 0;
    int leadLetter_ = -1, leadRun_ = 0;    // the run at the end of the forward primer
    int trailLetter_ = -1, trailRun_ = 0;  // the run at the start of the closing primer
    bool primersBreak_ = false;
};

// The scramblings of one pool. Key 0 scrambles the header oligos; the pool
// identifier scrambles the data oligos.
class Scrambler {
public:
    Scrambler(std::uint64_t key, const OligoLayout& layout);
    // The key stream over the tail (address and check), right-aligned.
    std::uint64_t TailMask(int seed) const { return tailMasks_[static_cast<std::size_t>(seed)]; }
    // XORs the payload's key stream for `seed` and `address` into `payload`.
    void ScramblePayload(int seed, std::uint32_t address, std::uint8_t* payload) const;
    // The low c bits of CRC-32 (zlib's) over the key (8 bytes, least
    // significant first), the address (4 bytes, likewise) and the payload.
    std::uint32_t Check(std::uint32_t address, const std::uint8_t* payload) const;
    // The same of the address's four bytes and the payload laid end to end.
    std::uint32_t CheckOf(const std::uint8_t* addressThenPayload) const;
    std::uint64_t Key() const { return key_; }
    const OligoLayout& Layout() const { return layout_; }

private:
    std::uint64_t key_;
    OligoLayout layout_;
    std::uint32_t keyCrc_ = 0;  // the CRC-32 of the key's eight bytes, where every check starts
    std::array<std::uint64_t, kSeedCount> tailMasks_{};
};

// Builds the body of an oligo: the first seed whose oligo meets the screen.
// Returns false when none of the 256 does (about once in 10^20 oligos of
// random-looking content; the caller refuses the pool).
bool EncodeOligo(const Scrambler& scrambler, const ScreenTest& screen, std::uint32_t address,
                 const std::uint8_t* payload, std::uint8_t* body);

// The word-wise screen counts bits: on x86-64 it is built for the POPCNT
// instruction (every processor of the last fifteen years has it; the
// encoder checks at run time and otherwise screens letter by letter).
// With AVX2 (checked at run time too) four seeds are screened at once,
// one in each 64-bit lane.
#if defined(__x86_64__) && !defined(__POPCNT__)
#define QUENLIX_WORDWISE_TARGET __attribute__((target("popcnt")))
#else
#define QUENLIX_WORDWISE_TARGET
#endif
#if defined(__x86_64__)
#define QUENLIX_FOUR_SEEDS_TARGET __attribute__((target("avx2,popcnt")))
#else
#define QUENLIX_FOUR_SEEDS_TARGET
#endif

// The same choice as EncodeOligo, made on whole words: a candidate body is
// built as 64-bit words of 32 letters each, and its G+C count and runs are
// found with bit operations on those words instead of letter by letter.
// Everything that does not depend on the oligo (the tails' key streams as
// words, the masks of the letters in use, the primers' share) is worked
// out once here, so that one encoder serves a whole pool from any number
// of threads.
class OligoEncoder {
public:
    // `fourSeeds` false keeps to one seed at a time even where AVX2 is
    // there (for comparing the two).
    OligoEncoder(const Scrambler& scrambler, const ScreenTest& screen, bool fourSeeds = true);
    bool Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const;
    bool ScreensFourSeeds() const { return fourSeeds_; }

    static constexpr int kMaxWords = 8;  // 64-bit words of the longest body, with room to spare

private:
    template <int Words>
    QUENLIX_WORDWISE_TARGET bool EncodeWords(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const;
    template <int Words>
    QUENLIX_WORDWISE_TARGET bool Screens(const std::uint64_t* words) const;
    template <int Words>
    QUENLIX_FOUR_SEEDS_TARGET bool EncodeFourSeeds(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const;
    // The plain payload and tail of an oligo as the words after the seed byte.
    void PlainWords(std::uint32_t address, const std::uint8_t* payload, std::uint64_t* plain) const;

    const Scrambler& scrambler_;
    const ScreenTest& screen_;
    bool wordwise_ = false;  // false: runs too long for the word masks, so EncodeOligo does the work
    bool fourSeeds_ = false;
    int bodyWords_ = 0;
    int streamWords_ = 0;               // key stream words over the payload
    std::uint64_t lastStreamMask_ = 0;  // the bytes of the last stream word that fall on the payload
    int tailWord_ = 0;                  // the first word (after the seed byte) holding tail bits
    int tailShift_ = 0;                 // where in it the tail's first byte sits, in bits
    std::vector<std::array<std::uint64_t, 2>> tailWords_;  // per seed: the tail mask as the body holds it
    // The same by word, seeds 0 to 255 and then 0 to 2 again, so that any
    // four seeds in a row (mod 256) lie side by side.
    std::vector<std::uint64_t> tailFirstWords_, tailSecondWords_;
    std::array<std::uint64_t, kMaxWords> gcSlots_{};       // per word: the low bit of each letter in the body
    std::array<std::uint64_t, kMaxWords> pairSlots_{};     // per word: letters that have a next letter in the body
    std::array<int, 5> runShifts_{};                       // the doubling steps that find maxRun equal pairs in a row
    int runSteps_ = 0;
    int gcMin_ = 0, gcMax_ = 0;  // the body's G+C counts that pass, the primers' letters counted in
    std::uint64_t leadMask_ = 0, leadPattern_ = 0;    // body starts that lengthen the forward primer's last run too far
    std::uint64_t trailMask_ = 0, trailPattern_ = 0;  // body ends that do so for the closing primer's first run
    int trailWindowWord_ = 0, trailWindowShift_ = 0;  // where the body's last 32 letters begin
};

// Sets bits [firstBit, firstBit + bits) of a packed body to `value`, most
// significant first: the tail (address and check) of a plain body, which
// starts on a byte after the seed and the payload.
void WriteTail(std::uint8_t* packed, int firstBit, int bits, std::uint64_t value);

// Reads a body (letter values, length L): the address and payload, and
// whether the check holds.
struct DecodedOligo {
    std::uint32_t address = 0;
    int seed = 0;
    bool checkHolds = false;
};
DecodedOligo DecodeOligo(const Scrambler& scrambler, const std::uint8_t* body, std::uint8_t* payload);

// Two bits a letter, most significant pair first, into ceil(2L/8) bytes; back.
void PackLetters(const std::uint8_t* letters, int count, std::uint8_t* packed);
void UnpackLetters(const std::uint8_t* packed, int count, std::uint8_t* letters);
// The reverse complement of `count` packed letters, packed as PackLetters
// packs (the unused pairs of the last byte zero); `turned` apart from `packed`.
void ReverseComplementPacked(const std::uint8_t* packed, int count, std::uint8_t* turned);

// Information density of a pool: bits of the file per letter of every oligo.
double BitsPerLetter(std::uint64_t fileBytes, std::uint64_t oligos, int length);

}  // namespace quenlix::pool
