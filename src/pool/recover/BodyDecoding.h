#pragma once
// A cluster's consensus made an oligo: the letters as voted when their
// check holds at the oligo's length; otherwise the fewest of the vote's
// narrow calls turned the other way that give the length and a check that
// holds, when exactly one such set does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "pool/recover/ClusterConsensus.h"

namespace quenlix::pool::recover {

// Whether letters of the oligo's length are an oligo (its check holds).
using OligoTest = std::function<bool(const Letters& letters)>;

// Sets of doubts are tried, the smaller first, up to `mostTries` letter
// strings in all: a wrong one passes a check of c bits one time in 2^c, so
// the caller keeps `mostTries` well below that.
std::optional<Letters> BodyOf(const ClusterConsensus& consensus, std::size_t length, const OligoTest& isOligo,
                              std::uint64_t mostTries = 64);

// The letters one substitution, one letter lost or one added away from
// `letters` that have `length` letters and pass `isOligo`, when exactly one
// such string does (every edit is tried: `isOligo` must be strong enough
// for a few hundred tries).
std::optional<Letters> OneEditFrom(const Letters& letters, std::size_t length, const OligoTest& isOligo);

}  // namespace quenlix::pool::recover
