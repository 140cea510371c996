/*
 * Hashes bytes incrementally: Update may be called repeatedly, in message order, before Final
 * yields the digest.
 */
#include "pool/Digest.h"

#include <nettle/sha2.h>

namespace quenlix::pool {

struct Sha256::Context {
    sha256_ctx state;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { sha256_init(&context_->state); }

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    if (size > 0) sha256_update(&context_->state, size, static_cast<const std::uint8_t*>(data));
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    // Nettle also resets the state here, so later updates start a new message.
    sha256_digest(&context_->state, digest.size(), digest.data());
    return digest;
}

Sha256Digest Sha256Of(const void* data, std::size_t size) {
    Sha256 sha;
    sha.Update(data, size);
    return sha.Final();
}

}  // namespace quenlix::pool
