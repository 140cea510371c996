#pragma once
// The vote of the reads placed at one address: letter by letter where they
// have the body length; aligned within a narrow band where they are a
// letter or two off; the read or the way the disagreements go that the
// check bears out where the vote ties. What each gives is told apart by how
// sure it is (Certainty), for the codewords to weigh.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pool/PoolFormat.h"

namespace quenlix::pool::recover {

// One read, unpacked in the orientation asked for.
void ReadLetters(const std::uint8_t* packed, int length, bool reversed, std::uint8_t* letters);

// Whether `body` is the body the pool's writer makes of the address and
// payload it decodes to (the writer's choice of seed).
bool AsWritten(const OligoEncoder& writer, const OligoLayout& layout, const std::uint8_t* body, const DecodedOligo& decoded,
               const std::uint8_t* payload);

// A data body decoded; with `writer`, its check holds only if the writer
// made it so too.
DecodedOligo DecodeData(const Scrambler& scrambler, const OligoEncoder* writer, const std::uint8_t* body, std::uint8_t* payload);

struct Decoder {
    const Scrambler& scrambler;
    // The writer's choice of seed, where the reads show the pool follows it
    // (data oligos only); null: the check alone.
    const OligoEncoder* writer = nullptr;
    // Once the reads are placed: the elected seed of every address (-1:
    // none) and whether reads whose check holds elected it; null before.
    const std::vector<std::int16_t>* seedOf = nullptr;
    const std::vector<bool>* settled = nullptr;
    int length;
    std::vector<std::uint8_t> letters, body, payload;
    explicit Decoder(const Scrambler& s)
        : scrambler(s), length(s.Layout().length), letters(static_cast<std::size_t>(length)),
          body(static_cast<std::size_t>(s.Layout().bodyBytes())), payload(static_cast<std::size_t>(s.Layout().payloadBytes)) {}
    DecodedOligo Decode(const std::uint8_t* packed, bool reversed) {
        if (!reversed) return DecodeData(scrambler, writer, packed, payload.data());
        ReverseComplementPacked(packed, length, body.data());
        return DecodeData(scrambler, writer, body.data(), payload.data());
    }
    DecodedOligo DecodeBody(const std::uint8_t* packed, std::uint8_t* out) const { return DecodeData(scrambler, writer, packed, out); }
};

constexpr std::uint8_t kAbstains = 4;  // a letter position a read has nothing for

// How sure an oligo taken from its reads is, as the codewords are told.
enum Certainty : std::uint8_t {
    kSettled = 0,        // its reads' vote, or a check strong enough for the strings tried
    kCloseToOthers = 1,  // one read whose check holds, the other reads of its address close to it
    kReadOnce = 2        // a guess: one read, or one of the ways the reads' disagreements can go
};

// The outcome of an address's strict vote.
enum StrictVote { kNoStrictVote, kVoted, kGuessedVote /* its letters are valid read backwards too */ };

inline constexpr int kMostGuessedPositions = 8;

// Votes of the reads of one address, letter by letter (kAbstains abstains);
// true when the winner has a strict majority at every position.
bool Consensus(const std::vector<Letters>& reads, int length, std::uint8_t* consensusLetters);

// A read one letter short or long, stretched or shrunk to `length` at the
// point where it agrees best with `reference`; a lacking letter abstains.
void Align(const std::uint8_t* read, int readLength, const std::uint8_t* reference, int length, Letters& out);

// Letters whose reverse complement is a valid oligo too, where the reads
// give no evidence that the other address has its own oligo.
bool ValidBackwards(const std::uint8_t* letters, int length, const Decoder& decoder);

// Takes out the reads far from the plurality of the letters; true when any went.
bool DropStrays(std::vector<Letters>& votes, std::size_t& exact, int length, Letters& plurality);

// When the vote ties: a read whose check holds that every other read of
// the address stands close to.
bool TrustedRead(const std::vector<Letters>& votes, std::size_t exact, int length, std::uint64_t address, Decoder& decoder,
                 std::vector<std::uint8_t>& payload);

// The one way the reads' disagreements can go whose check holds.
bool GuessFromDisagreements(const std::vector<Letters>& votes, std::size_t exact, int length, std::uint64_t address,
                            Decoder& decoder, std::vector<std::uint8_t>& payload);

// Whether a letter string picked out of `candidates` by its check alone is
// as good as read.
bool CheckSettles(std::uint64_t candidates, int checkBits);

enum class Realigned { None, Read, Guess };

// The reads of an address aligned afresh, each in its own length.
Realigned RealignedVote(const std::vector<Letters>& reads, int length, std::uint64_t address, Decoder& decoder,
                        std::vector<std::uint8_t>& payload);

}  // namespace quenlix::pool::recover
