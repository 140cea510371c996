#include "pool/CodewordCheck.h"

#include <cstring>

namespace quenlix::pool {

bool CodewordCheck::Agree(const CodewordView& word) {
    const int n = word.k + word.r;
    const auto length = static_cast<std::size_t>(word.length);
    int known = 0;
    for (int i = 0; i < n; ++i) known += word.known[static_cast<std::size_t>(i)];
    if (known <= word.k) return true;
    // The lost data rebuilt from the first redundancy fragments known, then
    // all redundancy made anew from the data: what was known beyond must
    // come out the same.
    copies_.assign(static_cast<std::size_t>(n) * length, 0);
    fragmentPointers_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::uint8_t* copy = copies_.data() + static_cast<std::size_t>(i) * length;
        if (word.known[static_cast<std::size_t>(i)]) std::memcpy(copy, word.fragments[static_cast<std::size_t>(i)], length);
        fragmentPointers_[static_cast<std::size_t>(i)] = copy;
    }
    if (!code_.Recover(word.k, word.r, word.length, fragmentPointers_.data(), word.known)) return true;
    parity_.assign(static_cast<std::size_t>(word.r) * length, 0);
    parityPointers_.resize(static_cast<std::size_t>(word.r));
    for (int q = 0; q < word.r; ++q) parityPointers_[static_cast<std::size_t>(q)] = parity_.data() + static_cast<std::size_t>(q) * length;
    code_.Encode(word.k, word.r, word.length, fragmentPointers_.data(), parityPointers_.data());
    for (int q = 0; q < word.r; ++q) {
        if (!word.known[static_cast<std::size_t>(word.k + q)]) continue;
        if (std::memcmp(parityPointers_[static_cast<std::size_t>(q)], word.fragments[static_cast<std::size_t>(word.k + q)], length) != 0) {
            return false;
        }
    }
    return true;
}

int CodewordCheck::LocateWrong(const CodewordView& word) {
    const int n = word.k + word.r;
    int known = 0;
    for (int i = 0; i < n; ++i) known += word.known[static_cast<std::size_t>(i)];
    // One erased and one more beyond k to prove the rest.
    if (known < word.k + 2 || Agree(word)) return -1;
    CodewordView trial = word;
    for (int i = 0; i < n; ++i) {
        if (!word.known[static_cast<std::size_t>(i)]) continue;
        trial.known[static_cast<std::size_t>(i)] = false;
        const bool agree = Agree(trial);
        trial.known[static_cast<std::size_t>(i)] = true;
        if (agree) return i;
    }
    return -1;
}

std::vector<std::uint32_t> CodewordCheck::DropContradicted(const Stripe& stripe, int payloadBytes, const std::vector<std::uint8_t>& oligoBytes,
                                                           std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& skip) {
    std::vector<std::uint32_t> dropped;
    if (stripe.rowParity == 0) return dropped;
    const auto p = static_cast<std::size_t>(payloadBytes);
    const std::vector<std::uint8_t> zeros(p, 0);
    const std::uint32_t length = stripe.rowLength();
    CodewordView word;
    word.k = static_cast<int>(stripe.rowData);
    word.r = static_cast<int>(stripe.rowParity);
    word.length = payloadBytes;
    std::vector<std::uint32_t> addressOf(length);
    for (std::uint32_t row = 0; row < stripe.allRows(); ++row) {
        word.fragments.assign(length, nullptr);
        word.known.assign(length, false);
        for (std::uint32_t position = 0; position < length; ++position) {
            const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
            addressOf[position] = address;
            if (address == kVirtual) {
                word.fragments[position] = zeros.data();
                word.known[position] = true;
            } else {
                word.fragments[position] = oligoBytes.data() + static_cast<std::size_t>(address) * p;
                word.known[position] = have[address] != 0 && skip[address] == 0;
            }
        }
        for (int wrong; (wrong = LocateWrong(word)) >= 0;) {
            const std::uint32_t address = addressOf[static_cast<std::size_t>(wrong)];
            if (address == kVirtual) break;  // zero bytes are never wrong: the row cannot be told apart
            word.known[static_cast<std::size_t>(wrong)] = false;
            have[address] = 0;
            dropped.push_back(address);
        }
    }
    return dropped;
}

}  // namespace quenlix::pool
