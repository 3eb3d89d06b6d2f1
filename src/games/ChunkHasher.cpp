/*
 * Computes a digest over bytes fed in pieces, through xxHash or OpenSSL, and spells it in
 * hexadecimal. The constructor prepares one library's state, and update and hex choose their
 * branch by whether the xxHash pointer is set. Updates come first and hex once at the end, since
 * it finalizes the SHA-256 context.
 */
#include "games/ChunkHasher.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <cstdio>

namespace BraskLauncher {

struct ChunkHasher::State {
    Algorithm algorithm;
    XXH64_state_t* xxh = nullptr;
    EVP_MD_CTX* sha = nullptr;

    ~State() {
        if (xxh) XXH64_freeState(xxh);
        if (sha) EVP_MD_CTX_free(sha);
    }
};

ChunkHasher::Algorithm ChunkHasher::select(std::string_view hash_algorithm, std::string_view expected_hash) {
    std::string lowered;
    for (char c : hash_algorithm) lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Tested first, so a name holding both "xx" and "sha" selects XXH64; with neither, a
    // 16-character hash does.
    if (lowered.find("xx") != std::string::npos) return Algorithm::Xxh64;
    if (lowered.find("sha") != std::string::npos || expected_hash.size() != 16) return Algorithm::Sha256;
    return Algorithm::Xxh64;
}

ChunkHasher::ChunkHasher(Algorithm algorithm) : m_state(std::make_unique<State>()) {
    m_state->algorithm = algorithm;
    if (algorithm == Algorithm::Xxh64) {
        m_state->xxh = XXH64_createState();
        XXH64_reset(m_state->xxh, 0);
    } else {
        m_state->sha = EVP_MD_CTX_new();
        EVP_DigestInit_ex(m_state->sha, EVP_sha256(), nullptr);
    }
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
ChunkHasher::~ChunkHasher() = default;
ChunkHasher::ChunkHasher(ChunkHasher&&) noexcept = default;
ChunkHasher& ChunkHasher::operator=(ChunkHasher&&) noexcept = default;

void ChunkHasher::update(std::string_view bytes) {
    if (m_state->xxh) {
        XXH64_update(m_state->xxh, bytes.data(), bytes.size());
    } else {
        EVP_DigestUpdate(m_state->sha, bytes.data(), bytes.size());
    }
}

std::string ChunkHasher::hex() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    if (m_state->xxh) {
        unsigned long long value = XXH64_digest(m_state->xxh);
        // Highest four bits first, which keeps leading zeros: the value 0x1F gives fourteen zeros
        // and then 1f.
        for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
        return out;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->sha, digest, &length);
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace BraskLauncher
