// The seed election cut into parts on several cores elects what one core
// does: the most common seed an address's readings carry, ties to the
// lowest, none below the least count, none for a settled address.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pool/recover/SeedElection.h"

namespace quenlix::pool::recover {
namespace {

struct Elected {
    std::vector<std::uint32_t> bestVotes;
    std::vector<std::int16_t> seedOf;
};

Elected Elect(std::vector<std::uint32_t> votes, std::uint32_t leastVotes, const std::vector<bool>* settled, std::size_t addresses,
              unsigned threads) {
    Elected elected{std::vector<std::uint32_t>(addresses, 0), std::vector<std::int16_t>(addresses, -1)};
    // An earlier round's winners stand unless outvoted.
    for (std::size_t a = 0; a < addresses; a += 7) {
        elected.bestVotes[a] = 3;
        elected.seedOf[a] = 9;
    }
    ElectSeeds(votes, leastVotes, settled, elected.bestVotes, elected.seedOf, Cores(threads));
    return elected;
}

TEST(SeedElection, PartsOnManyCoresElectWhatOneCoreDoes) {
    std::mt19937 random(5);
    constexpr std::size_t kAddresses = 40000;
    std::vector<std::uint32_t> votes;
    for (std::size_t a = 1000; a < kAddresses; ++a) {
        // A true seed most reads carry, a few others, and ties now and then.
        const std::uint32_t seed = random() & 0xFF;
        const std::uint32_t reads = random() % 8;
        for (std::uint32_t r = 0; r < reads; ++r) votes.push_back(static_cast<std::uint32_t>(a << 8) | seed);
        for (std::uint32_t r = random() % 4; r > 0; --r) votes.push_back(static_cast<std::uint32_t>(a << 8) | (random() & 0xFF));
        if (a % 5 == 0) {
            for (std::uint32_t r = 0; r < reads; ++r) votes.push_back(static_cast<std::uint32_t>(a << 8) | ((seed + 1) & 0xFF));
        }
    }
    std::shuffle(votes.begin(), votes.end(), random);
    ASSERT_GT(votes.size(), std::size_t{1} << 16);  // enough to be cut into parts
    std::vector<bool> settled(kAddresses);
    for (std::size_t a = 0; a < kAddresses; a += 11) settled[a] = true;
    for (const std::uint32_t least : {1u, 2u}) {
        for (const std::vector<bool>* which : std::initializer_list<const std::vector<bool>*>{nullptr, &settled}) {
            const Elected alone = Elect(votes, least, which, kAddresses, 1);
            const Elected shared = Elect(votes, least, which, kAddresses, 6);
            EXPECT_TRUE(alone.seedOf == shared.seedOf) << "least " << least;
            EXPECT_TRUE(alone.bestVotes == shared.bestVotes) << "least " << least;
        }
    }
    // And what one core elects is the rule: address 1005's seed.
    const Elected alone = Elect(votes, 1, nullptr, kAddresses, 1);
    std::vector<std::uint32_t> counts(256, 0);
    for (const std::uint32_t code : votes) {
        if (code >> 8 == 1005) ++counts[code & 0xFF];
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    if (*most > 0) {
        EXPECT_EQ(alone.seedOf[1005], most - counts.begin());
        EXPECT_EQ(alone.bestVotes[1005], *most);
    }
}

}  // namespace
}  // namespace quenlix::pool::recover
