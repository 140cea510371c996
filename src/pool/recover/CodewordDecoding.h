#pragma once
// The codewords of a stripe rebuild what the reads lack: rows and columns
// in turn with the oligos taken as known; then lines whose tentative
// oligos, counted in, leave a position to spare to prove them; last, lines
// they fill exactly, kept as unproved for the digest to bear out.

#include <cstdint>
#include <vector>

#include "pool/ErasureCode.h"
#include "pool/PoolLayout.h"
#include "pool/Recovery.h"

namespace quenlix::pool::recover {

// Fills in one codeword: its lost data, then its lost redundancy.
void RestoreCodeword(ErasureCode& code, int k, int r, int length, std::vector<std::uint8_t*>& fragments,
                     const std::vector<bool>& present);

// What one stripe's rebuilding changes beyond its own oligos' states, kept
// apart so that stripes rebuild on several threads at once (every stripe
// writes only its own oligos) and add up in stripe order afterwards.
struct StripeRebuild {
    std::int64_t oligosRead = 0, oligosRebuilt = 0;  // changes to the report's counts
    std::vector<std::uint32_t> missing, unproved;
    void AddTo(RecoverReport& report, std::vector<std::uint32_t>& allMissing, std::vector<std::uint32_t>& allUnproved) const;
};

// `have`: the oligos held; `tentative`: how sure each is (Certainty). The
// oligos rebuilt are marked in `report`; those no codeword could rebuild
// go to `missing`, those that only unproved tentative oligos gave to
// `unproved`. `misread` (empty, or one flag an oligo) marks oligos not
// held whose bytes in `oligoBytes` are still their reads' letters as read,
// check failing: most of their bytes are right, and a line that has too
// few positions to spare for them as erasures may decode them as values,
// byte lane by byte lane.
void RebuildStripe(const Stripe& stripe, int payloadBytes, ErasureCode& code, std::vector<std::uint8_t>& oligoBytes,
                   std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& tentative, RecoverReport& report,
                   std::vector<std::uint32_t>& missing, std::vector<std::uint32_t>& unproved,
                   const std::vector<std::uint8_t>& misread = {});
// The same, its states written to `oligos` and the rest to `tally`.
void RebuildStripe(const Stripe& stripe, int payloadBytes, ErasureCode& code, std::vector<std::uint8_t>& oligoBytes,
                   std::vector<std::uint8_t>& have, const std::vector<std::uint8_t>& tentative,
                   std::vector<OligoState>& oligos, StripeRebuild& tally, const std::vector<std::uint8_t>& misread = {});

}  // namespace quenlix::pool::recover
