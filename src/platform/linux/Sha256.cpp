/*
 * Computes a SHA-256 digest through OpenSSL's EVP calls: construction starts the hash, update adds
 * bytes in order, and finish ends it, so it comes once and last.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace BraskLauncher::platform {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    // On a throw m_state is already built, so its destructor frees the context; freeing a null one
    // does nothing.
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size());
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest.data(), &length);
    return digest;
}

}  // namespace BraskLauncher::platform
