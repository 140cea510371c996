#pragma once
// SHA-256 through OpenSSL's libcrypto: the digest that a pool records of
// its file and that recovery checks the rebuilt file against.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quenlix::pool {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, std::size_t size);
    Sha256Digest Final();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Sha256Digest Sha256Of(const void* data, std::size_t size);

}  // namespace quenlix::pool
