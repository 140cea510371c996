#pragma once
// The last stages of the placing by address: the codewords rebuild, stripe
// by stripe, what the reads lack (oligos their rows contradict dropped
// first), and the file is assembled from its data oligos and checked
// against the header's digest. A refusal names the oligos missing.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "pool/PoolLayout.h"
#include "pool/Recovery.h"
#include "pool/recover/Cores.h"

namespace quenlix::pool::recover {

// `oligoBytes`, `have`, `tentative`, `misread`: what the vote made of each
// address (AddressPlacing). Sets `result`'s outcome: Recovered with the
// file, or NotEnough naming the missing oligos, or DigestMismatch.
void RebuildAndAssemble(const PoolGeometry& geometry, std::vector<std::uint8_t>& oligoBytes, std::vector<std::uint8_t>& have,
                        const std::vector<std::uint8_t>& tentative, const std::vector<std::uint8_t>& misread, const Cores& cores,
                        const std::function<void(std::string_view)>& onStage, RecoverResult& result);

}  // namespace quenlix::pool::recover
