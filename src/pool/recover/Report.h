#pragma once
// The counts of the recovery's report that the stages make as they go.

#include "pool/PoolFormat.h"
#include "pool/Recovery.h"

namespace quenlix::pool::recover {

// `read` aligned to `oligo` (both in the oligo's orientation) and its
// errors counted at the oligo's positions. A read that differs in one or
// two letters of the same length is counted as it stands; any other is
// aligned by edit distance, and one further than a few edits (another
// oligo's read that strayed here) is left out.
void AddToProfile(const Letters& read, const Letters& oligo, ErrorProfile& profile);

}  // namespace quenlix::pool::recover
