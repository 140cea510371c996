// The erasure code against a coding worked out here byte by byte from the
// generator's definition (identity over the data, 1 / (i XOR j) below, in
// GF(2^8) with the polynomial 0x11d), at every fragment length around the
// widths of ISA-L's vector routines, one codeword at a time and many
// together; and rebuilding from erasure patterns that come back, as the
// rows of a stripe bring them.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pool/ErasureCode.h"

namespace quenlix::pooltest {
namespace {

using pool::ErasureCode;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) product ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1d : 0));
    }
    return product;
}

std::uint8_t Inverse(std::uint8_t a) {
    static const std::vector<std::uint8_t> inverses = [] {
        std::vector<std::uint8_t> table(256, 0);
        for (int a = 1; a < 256; ++a) {
            for (int x = 1; x < 256; ++x) {
                if (Multiply(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(x)) == 1) table[a] = static_cast<std::uint8_t>(x);
            }
        }
        return table;
    }();
    return inverses[a];
}

// Every product, a row of 256 for each first factor.
const std::vector<std::uint8_t>& Products() {
    static const std::vector<std::uint8_t> products = [] {
        std::vector<std::uint8_t> table(256 * 256);
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) table[256 * a + b] = Multiply(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
        }
        return table;
    }();
    return products;
}

// Redundancy fragment q of a codeword, byte by byte.
Bytes ParityByHand(const std::vector<Bytes>& data, int q) {
    const int k = static_cast<int>(data.size());
    Bytes parity(data[0].size(), 0);
    for (int i = 0; i < k; ++i) {
        const std::uint8_t coefficient = Inverse(static_cast<std::uint8_t>((k + q) ^ i));
        const std::uint8_t* times = Products().data() + 256 * coefficient;
        for (std::size_t b = 0; b < parity.size(); ++b) parity[b] ^= times[data[static_cast<std::size_t>(i)][b]];
    }
    return parity;
}

struct Codewords {
    std::vector<std::vector<Bytes>> data, parity;
    std::vector<const std::uint8_t*> dataPointers;
    std::vector<std::uint8_t*> parityPointers;
    Codewords(int k, int r, int length, std::size_t count, std::mt19937& random) {
        data.assign(count, std::vector<Bytes>(static_cast<std::size_t>(k), Bytes(static_cast<std::size_t>(length))));
        parity.assign(count, std::vector<Bytes>(static_cast<std::size_t>(r), Bytes(static_cast<std::size_t>(length), 0xEE)));
        for (auto& word : data) {
            for (Bytes& fragment : word) {
                for (std::uint8_t& byte : fragment) byte = static_cast<std::uint8_t>(random());
            }
        }
        for (std::size_t c = 0; c < count; ++c) {
            for (Bytes& fragment : data[c]) dataPointers.push_back(fragment.data());
            for (Bytes& fragment : parity[c]) parityPointers.push_back(fragment.data());
        }
    }
};

TEST(ErasureCode, EncodesAsTheGeneratorSaysAtEveryLengthAloneAndInBatches) {
    std::mt19937 random(7);
    const struct {
        int k, r;
    } shapes[] = {{1, 1}, {3, 2}, {20, 4}, {91, 9}, {200, 20}, {240, 15}};
    for (const auto shape : shapes) {
        for (const int length : {1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 2049}) {
            for (const std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{70}}) {
                if (shape.k * length * static_cast<int>(count) > 600000) continue;
                SCOPED_TRACE("k " + std::to_string(shape.k) + ", r " + std::to_string(shape.r) + ", " +
                             std::to_string(length) + " bytes, " + std::to_string(count) + " codewords");
                Codewords many(shape.k, shape.r, length, count, random);
                ErasureCode code;
                code.EncodeMany(shape.k, shape.r, length, count, many.dataPointers.data(), many.parityPointers.data());
                for (std::size_t c = 0; c < count; c += count > 1 ? count - 1 : 1) {
                    std::vector<Bytes> alone(static_cast<std::size_t>(shape.r), Bytes(static_cast<std::size_t>(length)));
                    std::vector<std::uint8_t*> data, parity;
                    for (Bytes& fragment : many.data[c]) data.push_back(fragment.data());
                    for (Bytes& fragment : alone) parity.push_back(fragment.data());
                    code.Encode(shape.k, shape.r, length, data.data(), parity.data());
                    for (int q = 0; q < shape.r; ++q) {
                        const Bytes expected = ParityByHand(many.data[c], q);
                        ASSERT_EQ(alone[static_cast<std::size_t>(q)], expected) << "Encode, codeword " << c << ", redundancy " << q;
                        ASSERT_EQ(many.parity[c][static_cast<std::size_t>(q)], expected)
                            << "EncodeMany, codeword " << c << ", redundancy " << q;
                    }
                }
            }
        }
    }
}

// Patterns of erasures over and over (the kept tables), and more distinct
// patterns than the code keeps tables for: every one rebuilds the data.
TEST(ErasureCode, RebuildsFromPatternsThatComeBackAndFromManyPatterns) {
    std::mt19937 random(11);
    const int k = 120, r = 12;
    for (const int length : {16, 33, 64, 70}) {
        Codewords word(k, r, length, 1, random);
        ErasureCode code;
        code.EncodeMany(k, r, length, 1, word.dataPointers.data(), word.parityPointers.data());
        std::vector<Bytes> all = word.data[0];
        all.insert(all.end(), word.parity[0].begin(), word.parity[0].end());
        for (int trial = 0; trial < 600; ++trial) {
            std::vector<Bytes> fragments = all;
            std::vector<bool> present(k + r, true);
            // A few patterns often, most of them once.
            std::mt19937 pattern(trial % 3 == 0 ? 1000 + trial % 4 : trial);
            const int lost = 1 + static_cast<int>(pattern() % r);
            for (int n = 0; n < lost; ++n) {
                const std::size_t i = pattern() % (k + r);
                present[i] = false;
                fragments[i].assign(static_cast<std::size_t>(length), 0xEE);
            }
            std::vector<std::uint8_t*> pointers;
            for (Bytes& fragment : fragments) pointers.push_back(fragment.data());
            ASSERT_TRUE(code.Recover(k, r, length, pointers.data(), present)) << "trial " << trial;
            for (int i = 0; i < k; ++i) {
                ASSERT_EQ(fragments[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(i)])
                    << length << " bytes, trial " << trial << ", fragment " << i;
            }
        }
    }
}

}  // namespace
}  // namespace quenlix::pooltest
