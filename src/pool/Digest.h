#pragma once
// SHA-256 through Nettle: the digest that a pool records of its file and
// that recovery checks the rebuilt file against. Nettle rather than
// OpenSSL's libcrypto because every command loads the digest's library at
// start, and libcrypto's relocations alone cost about half a millisecond of
// each start (encode of 64 MiB takes some 20 ms); Nettle uses the
// processor's SHA instructions as libcrypto does.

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
