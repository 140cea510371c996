#include "pool/ErasureCode.h"

#include <isa-l/erasure_code.h>

#include <stdexcept>

namespace quenlix::pool {

const std::vector<std::uint8_t>& ErasureCode::Matrix(int k, int r) {
    auto [entry, added] = matrices_.try_emplace({k, r});
    if (added) {
        entry->second.resize(static_cast<std::size_t>((k + r) * k));
        gf_gen_cauchy1_matrix(entry->second.data(), k + r, k);
    }
    return entry->second;
}

// Tables for the r redundancy rows, made once per codeword shape: a pool
// has at most a few shapes, and making them costs more than coding one.
const std::vector<std::uint8_t>& ErasureCode::EncodeTables(int k, int r) {
    auto [entry, added] = encodeTables_.try_emplace({k, r});
    if (added) {
        std::vector<std::uint8_t> matrix = Matrix(k, r);
        entry->second.resize(static_cast<std::size_t>(32 * k * r));
        ec_init_tables(k, r, matrix.data() + k * k, entry->second.data());
    }
    return entry->second;
}

void ErasureCode::Encode(int k, int r, int length, std::uint8_t* const* data, std::uint8_t* const* parity) {
    if (r == 0 || k == 0) return;
    const std::vector<std::uint8_t>& tables = EncodeTables(k, r);
    ec_encode_data(length, k, r, const_cast<std::uint8_t*>(tables.data()), const_cast<std::uint8_t**>(data), const_cast<std::uint8_t**>(parity));
}

// With the data present D and missing M (m of them) and m redundancy
// fragments chosen, the chosen rows say A_M d_M + A_D d_D = p. So
// d_M = C p + C A_D d_D with C the inverse of the m x m matrix A_M
// (subtraction is addition in GF(2^8)): an m x m inversion, not a k x k one.
bool ErasureCode::Recover(int k, int r, int length, std::uint8_t* const* fragments, const std::vector<bool>& present) {
    std::vector<int> missing, kept, parity;
    for (int i = 0; i < k; ++i) (present[static_cast<std::size_t>(i)] ? kept : missing).push_back(i);
    if (missing.empty()) return true;
    const int m = static_cast<int>(missing.size());
    for (int j = k; j < k + r && static_cast<int>(parity.size()) < m; ++j) {
        if (present[static_cast<std::size_t>(j)]) parity.push_back(j);
    }
    if (static_cast<int>(parity.size()) < m) return false;
    const std::vector<std::uint8_t>& matrix = Matrix(k, r);
    auto at = [&](int row, int column) { return matrix[static_cast<std::size_t>(row * k + column)]; };
    std::vector<std::uint8_t> square(static_cast<std::size_t>(m * m)), inverse(static_cast<std::size_t>(m * m));
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b < m; ++b) square[static_cast<std::size_t>(a * m + b)] = at(parity[static_cast<std::size_t>(a)], missing[static_cast<std::size_t>(b)]);
    }
    if (gf_invert_matrix(square.data(), inverse.data(), m) != 0) {
        throw std::logic_error("a Cauchy submatrix did not invert");
    }
    // Sources: the kept data, then the chosen redundancy; one row per missing fragment.
    std::vector<std::uint8_t*> sources;
    for (int i : kept) sources.push_back(fragments[i]);
    for (int j : parity) sources.push_back(fragments[j]);
    std::vector<std::uint8_t> decode(static_cast<std::size_t>(m * k), 0);
    for (int a = 0; a < m; ++a) {
        std::uint8_t* row = decode.data() + a * k;
        for (int b = 0; b < m; ++b) {
            const std::uint8_t c = inverse[static_cast<std::size_t>(a * m + b)];
            row[static_cast<int>(kept.size()) + b] = c;
            for (std::size_t d = 0; d < kept.size(); ++d) row[d] ^= gf_mul(c, at(parity[static_cast<std::size_t>(b)], kept[d]));
        }
    }
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(32 * k * m));
    ec_init_tables(k, m, decode.data(), tables.data());
    std::vector<std::uint8_t*> outputs;
    for (int i : missing) outputs.push_back(fragments[i]);
    ec_encode_data(length, k, m, tables.data(), sources.data(), outputs.data());
    return true;
}

}  // namespace quenlix::pool
