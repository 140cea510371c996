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
class NanoporeEncoder {
public:
    NanoporeEncoder(const Scrambler& scrambler, const ScreenTest& screen);
    bool Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const;

private:
    const Scrambler& scrambler_;
    const ScreenTest& screen_;
    std::vector<std::uint8_t> schedule_;
};

// The plain body as letters, from a message the inner decoder gave.
Letters PlainBodyOf(const std::vector<std::uint8_t>& message, int length);

}  // namespace quenlix::pool
