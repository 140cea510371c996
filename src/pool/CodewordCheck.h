#pragma once
// Oligos taken as known that their codewords contradict.
//
// A read set can hold a wrong oligo whose check holds by chance (with 9 or
// fewer check bits one wrong candidate in 512 passes): taken as known, it
// would spoil every oligo rebuilt from its codeword. Every row of a stripe
// (the column row too) is a Reed-Solomon codeword of k data and r
// redundancy positions, so a row with more known positions than k tells
// whether they agree: any k of them fix the rest. Where they do not agree,
// the position whose erasure lets the others agree, with a position still
// to spare to prove it, is the wrong one; it is then treated as lost.

#include <cstdint>
#include <vector>

#include "pool/ErasureCode.h"
#include "pool/PoolLayout.h"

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
    explicit CodewordCheck(ErasureCode& code) : code_(code) {}

    // True when the known fragments lie on one codeword, or when no more
    // than k are known (nothing to compare them with).
    bool Agree(const CodewordView& word);

    // The known fragment whose erasure leaves the others on one codeword
    // with at least one known beyond k; -1 when they agree already, when
    // too few are known to tell, or when no single fragment does (more than
    // one is wrong).
    int LocateWrong(const CodewordView& word);

    // Takes out of `have` the oligos of a stripe that its codewords show
    // wrong: located within a row, or across the stripe, one or two whose
    // erasure leaves every line agreeing, where a line with a position to
    // spare bears out what the erasure rebuilt. Rows proved are filled in on a copy, so that
    // their cells count as known in the columns. `skip` marks oligos left
    // out of the comparison (held but not to be counted on). Returns the
    // addresses taken out.
    std::vector<std::uint32_t> DropContradicted(const Stripe& stripe, int payloadBytes, const std::vector<std::uint8_t>& oligoBytes,
                                                std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& skip);

private:
    // Fills in the unknown fragments of a codeword (`fragments` the
    // writable pointers behind word.fragments).
    void Fill(CodewordView& word, std::vector<std::uint8_t*>& fragments);

    ErasureCode& code_;
    std::vector<std::uint8_t> copies_, parity_;
    std::vector<std::uint8_t*> fragmentPointers_, parityPointers_;
};

}  // namespace quenlix::pool
