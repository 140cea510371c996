// Pools stored as earlier writers made them (format versions 1 and 2, the
// oligos one a line) recover byte for byte: what was written stays
// readable whatever the writer makes now. The files pooled were the bytes
// of StoredContent below, under the names the headers record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PoolTestSupport.h"

namespace quenlix::pool {
namespace {

// The bytes the stored pools were made from: the top byte of a 64-bit
// linear congruential generator (Knuth's MMIX constants), one step a byte.
std::vector<std::uint8_t> StoredContent(std::size_t size, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t x = seed;
    for (std::uint8_t& byte : bytes) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<std::uint8_t>(x >> 56);
    }
    return bytes;
}

std::vector<std::string> LinesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

struct StoredPool {
    const char* file;
    std::size_t size;
    std::uint64_t seed;
    const char* name;
    const char* forward;
    const char* reverse;
    int version;
};

void PrintTo(const StoredPool& pool, std::ostream* out) { *out << pool.file; }

class StoredPools : public ::testing::TestWithParam<StoredPool> {};

TEST_P(StoredPools, RecoverByteForByte) {
    const StoredPool& stored = GetParam();
    const std::vector<std::string> oligos = LinesOf(std::string(QUENLIX_FIXTURES) + "/" + stored.file);
    ASSERT_FALSE(oligos.empty()) << stored.file;
    const RecoverResult result = pooltest::RecoverFrom(oligos, stored.forward, stored.reverse);
    ASSERT_EQ(result.outcome, RecoverOutcome::Recovered) << result.message;
    EXPECT_EQ(result.header.version, stored.version);
    EXPECT_EQ(result.header.name, stored.name);
    EXPECT_EQ(result.file.Bytes(), StoredContent(stored.size, stored.seed));
}

INSTANTIATE_TEST_SUITE_P(
    Pools, StoredPools,
    ::testing::Values(
        // pool --format lines small.bin
        StoredPool{"v1-small.txt", 3000, 1, "small.bin", "", "", 1},
        // pool --format lines --length 60 columns.bin: rows under a column row
        StoredPool{"v1-columns.txt", 21000, 2, "columns.bin", "", "", 1},
        // pool --format lines --length 100 --redundancy 30 --gc 35-65 --max-run 4 --primers ...
        StoredPool{"v1-primed.txt", 5000, 3, "primed.bin", "ACGTACGTTGCAGTCA", "TGACTGCAACGTACGT", 1},
        // pool --format lines empty.bin: the header alone
        StoredPool{"v1-empty.txt", 0, 0, "empty.bin", "", "", 1},
        // the same two option sets in version 2
        StoredPool{"v2-small.txt", 3000, 4, "small2.bin", "", "", 2},
        StoredPool{"v2-primed.txt", 5000, 5, "primed2.bin", "ACGTACGTTGCAGTCA", "TGACTGCAACGTACGT", 2},
        // pool --format lines --profile nanopore nanopore.bin: bodies in the inner code
        StoredPool{"v2-nanopore.txt", 1500, 5, "nanopore.bin", "", "", 2}),
    [](const ::testing::TestParamInfo<StoredPool>& info) {
        std::string name = info.param.file;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace quenlix::pool
