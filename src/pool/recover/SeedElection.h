#pragma once
// The election of each address's seed from the readings that name it: the
// (address, seed) code most readings carry wins where it has at least
// `leastVotes` and more than the address's best so far (among equal
// counts, the lowest seed). Addresses are decided apart from each other,
// so a large election is cut into parts of whole addresses, each sorted
// and counted on a core of its own.

#include <cstdint>
#include <vector>

#include "pool/recover/Cores.h"

namespace quenlix::pool::recover {

// `votes` are codes address << 8 | seed (reordered here); `settled`, when
// given, names the addresses that take no new seed.
void ElectSeeds(std::vector<std::uint32_t>& votes, std::uint32_t leastVotes, const std::vector<bool>* settled,
                std::vector<std::uint32_t>& bestVotes, std::vector<std::int16_t>& seedOf, const Cores& cores);

}  // namespace quenlix::pool::recover
