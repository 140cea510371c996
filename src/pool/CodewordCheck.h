#pragma once
// Oligos taken as known that their codewords contradict.
//
// A read set can hold a wrong oligo whose check holds by chance (with 9 or
// fewer check bits one wrong candidate in 512 passes): taken as known, it
// would spoil every oligo rebuilt from its codeword. Every row of a stripe
// (the column row too) is a Reed-Solomon codeword of k data and r
// redundancy positions, and every column one of C data and m redundancy:
// decoded with errors and erasures, a line with f positions lost finds e
// wrong ones as long as 2e + f <= r. The wrong ones are treated as lost,
// for the codewords to rebuild.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "pool/ErasureCode.h"
#include "pool/PoolLayout.h"
#include "pool/ReedSolomon.h"

namespace quenlix::pool {

// One codeword: k data fragments then r redundancy fragments of `length`
// bytes; `known` says which hold a value.
struct CodewordView {
    int k = 0, r = 0, length = 0;
    std::vector<const std::uint8_t*> fragments;
    std::vector<bool> known;
};

class CodewordCheck {
public:
    // `threads`: what the trials of one stripe (DropContradicted's last
    // resort) may spread over.
    explicit CodewordCheck(ErasureCode& code, unsigned threads = 1) : code_(code), threads_(threads) {}

    // True when the known fragments lie on one codeword, or when no more
    // than k are known (nothing to compare them with).
    bool Agree(const CodewordView& word);

    // The known fragment whose erasure leaves the others on one codeword
    // with at least one known beyond k; -1 when they agree already, when
    // too few are known to tell, or when no single fragment does (more than
    // one is wrong).
    int LocateWrong(const CodewordView& word);

    // Takes out of `have` the oligos of a stripe that its codewords show
    // wrong. Every line (row, column row, column) with a position to spare
    // is decoded with errors and erasures, what it rebuilds counting as
    // known in the lines across it, until nothing more decodes; lines with
    // nothing to spare then fill in, for the lines they complete to check.
    // Where a contradiction is left that no line locates (a wrong oligo in
    // a row with nothing to spare), the erasure of one read cell, else of
    // two, that leaves every line agreeing is looked for across the stripe.
    // `skip` marks oligos left out of the comparison (held but not to be
    // counted on). Returns the addresses taken out.
    std::vector<std::uint32_t> DropContradicted(const Stripe& stripe, int payloadBytes, const std::vector<std::uint8_t>& oligoBytes,
                                                std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& skip);

private:
    struct Settling;
    ReedSolomonDecoder& DecoderFor(int k, int r);
    // Decodes a copy of the word, its unknown fragments erased.
    ReedSolomonDecoder::Outcome DecodeCopy(const CodewordView& word);
    // One wrong cell, else two, whose erasure leaves every line of the
    // stripe agreeing, by trial.
    std::vector<std::uint32_t> DropByTrials(const Stripe& stripe, int payloadBytes, const std::vector<std::uint8_t>& oligoBytes,
                                            std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& skip);
    // Fills in the unknown fragments of a codeword (`fragments` the
    // writable pointers behind word.fragments).
    void Fill(CodewordView& word, std::vector<std::uint8_t*>& fragments);

    ErasureCode& code_;
    unsigned threads_;
    std::vector<std::uint8_t> copies_, parity_;
    std::vector<std::uint8_t*> fragmentPointers_, parityPointers_;
    std::vector<bool> erased_;
    std::map<std::pair<int, int>, ReedSolomonDecoder> decoders_;
};

}  // namespace quenlix::pool
