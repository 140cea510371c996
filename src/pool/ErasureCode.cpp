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

bool ErasureCode::Recover(int k, int r, int length, std::uint8_t* const* fragments, const std::vector<bool>& present) {
    std::vector<int> chosen;
    std::vector<int> missing;
    for (int i = 0; i < k + r && static_cast<int>(chosen.size()) < k; ++i) {
        if (present[static_cast<std::size_t>(i)]) chosen.push_back(i);
    }
    for (int i = 0; i < k; ++i) {
        if (!present[static_cast<std::size_t>(i)]) missing.push_back(i);
    }
    if (missing.empty()) return true;
    if (static_cast<int>(chosen.size()) < k) return false;
    const std::vector<std::uint8_t>& matrix = Matrix(k, r);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(k * k));
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) rows[static_cast<std::size_t>(i * k + j)] = matrix[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)] * k + j)];
    }
    std::vector<std::uint8_t> inverse(static_cast<std::size_t>(k * k));
    if (gf_invert_matrix(rows.data(), inverse.data(), k) != 0) {
        throw std::logic_error("a Cauchy submatrix did not invert");
    }
    // Data fragment d is row d of the inverse applied to the chosen fragments.
    const int lost = static_cast<int>(missing.size());
    std::vector<std::uint8_t> decode(static_cast<std::size_t>(lost * k));
    for (int m = 0; m < lost; ++m) {
        for (int j = 0; j < k; ++j) decode[static_cast<std::size_t>(m * k + j)] = inverse[static_cast<std::size_t>(missing[static_cast<std::size_t>(m)] * k + j)];
    }
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(32 * k * lost));
    ec_init_tables(k, lost, decode.data(), tables.data());
    std::vector<std::uint8_t*> sources(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) sources[static_cast<std::size_t>(i)] = fragments[chosen[static_cast<std::size_t>(i)]];
    std::vector<std::uint8_t*> outputs(static_cast<std::size_t>(lost));
    for (int m = 0; m < lost; ++m) outputs[static_cast<std::size_t>(m)] = fragments[missing[static_cast<std::size_t>(m)]];
    ec_encode_data(length, k, lost, tables.data(), sources.data(), outputs.data());
    return true;
}

}  // namespace quenlix::pool
