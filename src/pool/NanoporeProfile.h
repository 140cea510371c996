#pragma once
// The nanopore profile's bodies: the plain body of the pool's layout (seed,
// scrambled payload, address and check, `L` letters as the header records)
// is not written as letters two bits each but carried, as a message of
// 2L/8 bytes, by the inner code, whose letters resynchronise on insertions
// and deletions. An oligo's body is then PhysicalLength(L) letters. The
// seed search is the plain one, the screen applied to the inner code's
// letters with the primers.

#include <cstdint>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"
#include "pool/inner/InnerCode.h"

namespace quenlix::pool {

// Letters of the inner code after the last message bit.
inline constexpr int kNanoporeTailLetters = 12;

// The inner code's shape for plain bodies of `length` letters (a multiple
// of 4, so that they are whole bytes).
inner::InnerShape NanoporeShape(int length);
int PhysicalLength(int length);
// The longest plain body, a multiple of 4 within the plain limits, whose
// oligo body has at most `letters` letters; 0 when none has.
int PlainLengthFor(int letters);
// The plain lengths whose oligo bodies are within `slack` letters of
// `letters`, nearest first: the candidates when only reads are known.
std::vector<int> PlainLengthsNear(int letters, int slack);

// Like EncodeOligo: the first seed whose inner-code letters pass `screen`
// (built for PhysicalLength letters), `body` the letters packed two bits
// each (PhysicalLength(L) of them). False when no seed does. What does not
// depend on the oligo is worked out once, for a whole pool on any number
// of threads.
//
// A seed's letters are made and screened in one pass, letter by letter,
// and the pass ends at the first run too long: most seeds fail, and most
// of them early (a run of four somewhere in the first hundred letters), so
// the inner code runs over about half the letters that a screen of whole
// bodies would make it run over.
class NanoporeEncoder {
public:
    NanoporeEncoder(const Scrambler& scrambler, const ScreenTest& screen);
    bool Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const;

    static constexpr int kMessageRoom = 64 + 8;  // the longest message, and a word to read past its end

private:
    // The letters of one seed's message while they pass the screen; false
    // at the first that breaks it, or at the end for the closing primer's
    // run or the G+C share.
    bool ScreenedLetters(const std::uint8_t* message, std::uint8_t* letters) const;

    // Where letter i's bits lie in the message: a big-endian word read at
    // `byte`, shifted right by `shift`, masked by `mask` (0 for a letter of
    // no bits).
    struct LetterBits {
        std::uint16_t byte;
        std::uint8_t shift;
        std::uint8_t mask;
    };

    const Scrambler& scrambler_;
    const ScreenTest& screen_;
    std::vector<LetterBits> letterBits_;
    int leadLetter_ = -1, leadRun_ = 0;    // the forward primer's last run, which the body's first letters continue
    int trailLetter_ = -1, trailRun_ = 0;  // the closing primer's first run
    int maxRun_ = 0;
    int primerGc_ = 0;
    int gcMin_ = 0, gcMax_ = 0;  // the G+C counts of a whole oligo, primers in, that pass
};

// The plain body as letters, from a message the inner decoder gave.
Letters PlainBodyOf(const std::vector<std::uint8_t>& message, int length);

}  // namespace quenlix::pool
