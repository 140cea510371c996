#include "pool/ErasureCode.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quenlix::pool {

namespace {

// EncodeMany lays this many bytes of each fragment side by side a call: the
// k sources of a call then stay within the second-level cache (k <= 255).
constexpr std::size_t kSideBytes = 2048;

struct VectorRoutines {
    bool avx2 = false;
    bool sse = false;
};

const VectorRoutines& Routines() {
    static const VectorRoutines routines = [] {
        VectorRoutines found;
#if defined(__x86_64__)
        __builtin_cpu_init();
        found.avx2 = __builtin_cpu_supports("avx2");
        found.sse = __builtin_cpu_supports("sse4.1");
#endif
        return found;
    }();
    return routines;
}

// ec_encode_data, without its byte-at-a-time routine for fragments shorter
// than the widest vector: ISA-L's AVX2 routine takes 32 bytes and more, its
// SSE routine 16 and more.
void CodeRows(int length, int k, int rows, const std::uint8_t* tables, const std::uint8_t* const* data,
              std::uint8_t* const* coding) {
    auto* gftbls = const_cast<unsigned char*>(tables);
    auto** sources = const_cast<unsigned char**>(data);
    auto** outputs = const_cast<unsigned char**>(coding);
#if defined(__x86_64__)
    if (length < 64) {
        if (length >= 32 && Routines().avx2) {
            ec_encode_data_avx2(length, k, rows, gftbls, sources, outputs);
            return;
        }
        if (length >= 16 && Routines().sse) {
            ec_encode_data_sse(length, k, rows, gftbls, sources, outputs);
            return;
        }
    }
#endif
    ec_encode_data(length, k, rows, gftbls, sources, outputs);
}

}  // namespace

void MakeRowTables(int k, int rows, const std::uint8_t* matrix, std::uint8_t* tables) {
    ec_init_tables(k, rows, const_cast<unsigned char*>(matrix), tables);
}

void MultiplyRows(int length, int k, int rows, const std::uint8_t* tables, const std::uint8_t* const* data,
                  std::uint8_t* const* products) {
    CodeRows(length, k, rows, tables, data, products);
}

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
    CodeRows(length, k, r, EncodeTables(k, r).data(), data, parity);
}

// The fragments of many codewords laid end to end, fragment by fragment:
// fragment i of codewords c0, c0 + 1, ... makes one long fragment, coded in
// one call, and the redundancy comes back out the same way.
void ErasureCode::EncodeMany(int k, int r, int length, std::size_t count, const std::uint8_t* const* data,
                             std::uint8_t* const* parity) {
    if (r == 0 || k == 0 || count == 0 || length <= 0) return;
    const auto bytes = static_cast<std::size_t>(length);
    const std::size_t perCall = std::clamp<std::size_t>(kSideBytes / bytes, 1, count);
    const std::size_t fragments = static_cast<std::size_t>(k + r);
    side_.resize(fragments * perCall * bytes);
    sidePointers_.resize(fragments);
    for (std::size_t i = 0; i < fragments; ++i) sidePointers_[i] = side_.data() + i * perCall * bytes;
    const std::uint8_t* tables = EncodeTables(k, r).data();
    for (std::size_t first = 0; first < count; first += perCall) {
        const std::size_t words = std::min(perCall, count - first);
        for (std::size_t c = 0; c < words; ++c) {
            const std::uint8_t* const* word = data + (first + c) * static_cast<std::size_t>(k);
            for (int i = 0; i < k; ++i) std::memcpy(sidePointers_[static_cast<std::size_t>(i)] + c * bytes, word[i], bytes);
        }
        CodeRows(static_cast<int>(words * bytes), k, r, tables, sidePointers_.data(), sidePointers_.data() + k);
        for (std::size_t c = 0; c < words; ++c) {
            std::uint8_t* const* word = parity + (first + c) * static_cast<std::size_t>(r);
            for (int q = 0; q < r; ++q) std::memcpy(word[q], sidePointers_[static_cast<std::size_t>(k + q)] + c * bytes, bytes);
        }
    }
}

// With the data present D and missing M (m of them) and m redundancy
// fragments chosen, the chosen rows say A_M d_M + A_D d_D = p. So
// d_M = C p + C A_D d_D with C the inverse of the m x m matrix A_M
// (subtraction is addition in GF(2^8)): an m x m inversion, not a k x k one.
// The tables depend on the pattern of erasures only, and the same pattern
// comes back often (the rows of a stripe, the trials of one position), so
// they are kept.
const ErasureCode::Decoding& ErasureCode::DecodingFor(int k, int r, const std::vector<bool>& present) {
    key_.assign({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(r)});
    for (int i = 0; i < k + r; ++i) key_.push_back(present[static_cast<std::size_t>(i)] ? 1 : 0);
    if (const auto found = decodings_.find(key_); found != decodings_.end()) return found->second;

    Decoding decoding;
    for (int i = 0; i < k; ++i) (present[static_cast<std::size_t>(i)] ? decoding.kept : decoding.missing).push_back(i);
    const int m = static_cast<int>(decoding.missing.size());
    for (int j = k; j < k + r && static_cast<int>(decoding.parity.size()) < m; ++j) {
        if (present[static_cast<std::size_t>(j)]) decoding.parity.push_back(j);
    }
    const std::vector<std::uint8_t>& matrix = Matrix(k, r);
    auto at = [&](int row, int column) { return matrix[static_cast<std::size_t>(row * k + column)]; };
    std::vector<std::uint8_t> square(static_cast<std::size_t>(m * m)), inverse(static_cast<std::size_t>(m * m));
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b < m; ++b) {
            square[static_cast<std::size_t>(a * m + b)] =
                at(decoding.parity[static_cast<std::size_t>(a)], decoding.missing[static_cast<std::size_t>(b)]);
        }
    }
    if (gf_invert_matrix(square.data(), inverse.data(), m) != 0) {
        throw std::logic_error("a Cauchy submatrix did not invert");
    }
    // One row per missing fragment over the sources: the kept data, then
    // the chosen redundancy.
    const std::size_t kept = decoding.kept.size();
    std::vector<std::uint8_t> decode(static_cast<std::size_t>(m * k), 0);
    for (int a = 0; a < m; ++a) {
        std::uint8_t* row = decode.data() + a * k;
        for (int b = 0; b < m; ++b) {
            const std::uint8_t c = inverse[static_cast<std::size_t>(a * m + b)];
            row[kept + static_cast<std::size_t>(b)] = c;
            for (std::size_t d = 0; d < kept; ++d) {
                row[d] ^= gf_mul(c, at(decoding.parity[static_cast<std::size_t>(b)], decoding.kept[d]));
            }
        }
    }
    decoding.tables.resize(static_cast<std::size_t>(32 * k * m));
    ec_init_tables(k, m, decode.data(), decoding.tables.data());

    const std::size_t bytes = decoding.tables.size() + key_.size();
    if (decodingBytes_ + bytes > mostDecodingBytes_) {
        decodings_.clear();
        decodingBytes_ = 0;
    }
    decodingBytes_ += bytes;
    return decodings_.emplace(key_, std::move(decoding)).first->second;
}

bool ErasureCode::Recover(int k, int r, int length, std::uint8_t* const* fragments, const std::vector<bool>& present) {
    int missing = 0, parity = 0;
    for (int i = 0; i < k; ++i) missing += !present[static_cast<std::size_t>(i)];
    if (missing == 0) return true;
    for (int j = k; j < k + r; ++j) parity += present[static_cast<std::size_t>(j)];
    if (parity < missing) return false;
    const Decoding& decoding = DecodingFor(k, r, present);
    sources_.clear();
    for (int i : decoding.kept) sources_.push_back(fragments[i]);
    for (int j : decoding.parity) sources_.push_back(fragments[j]);
    outputs_.clear();
    for (int i : decoding.missing) outputs_.push_back(fragments[i]);
    CodeRows(length, k, missing, decoding.tables.data(), sources_.data(), outputs_.data());
    return true;
}

}  // namespace quenlix::pool
