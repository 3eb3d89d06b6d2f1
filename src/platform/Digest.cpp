/*
 * Computes XXH64 or SHA-256 over bytes fed in pieces, and holds the rules for naming, choosing and
 * comparing digests. The constructor sets up one of the two engines in State; update and hex tell
 * them apart by whether the `xxh` pointer is set. Feed all bytes through update before calling
 * hex.
 */
#include "platform/Digest.h"

#include <xxhash.h>

#include "core/Text.h"
#include "platform/Sha256.h"

namespace BraskLauncher {

std::string_view hash_kind_name(HashKind kind) {
    return kind == HashKind::Xxh64 ? "xxh64" : "sha256";
}

// Exact and case-sensitive, unlike choose_hash_kind: "SHA256" gives nullopt.
std::optional<HashKind> hash_kind_from_name(std::string_view name) {
    if (name == "xxh64") return HashKind::Xxh64;
    if (name == "sha256") return HashKind::Sha256;
    return std::nullopt;
}

HashKind choose_hash_kind(std::string_view hash_algorithm, std::string_view expected_hash) {
    std::string lowered;
    for (char c : hash_algorithm)
        lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lowered.find("xx") != std::string::npos) return HashKind::Xxh64;
    if (lowered.find("sha") != std::string::npos || expected_hash.size() != 16)
        return HashKind::Sha256;
    return HashKind::Xxh64;
}

// Compares the text alone, so the caller must have computed it with `kind`.
bool ExpectedDigest::matches(std::string_view actual_hex) const {
    return text::equal_ignoring_ascii_case(actual_hex, hex);
}

struct Digest::State {
    HashKind kind;
    XXH64_state_t* xxh = nullptr;
    std::optional<platform::Sha256> sha;

    ~State() {
        if (xxh) XXH64_freeState(xxh);
    }
};

Digest::Digest(HashKind kind) : m_state(std::make_unique<State>()) {
    m_state->kind = kind;
    if (kind == HashKind::Xxh64) {
        m_state->xxh = XXH64_createState();
        if (!m_state->xxh) throw std::bad_alloc();
        XXH64_reset(m_state->xxh, 0);
    } else {
        m_state->sha.emplace();
    }
}

// Defaulted here because unique_ptr needs the complete State to delete it.
Digest::~Digest() = default;
// A move leaves the source's m_state null, and the other methods use it unchecked.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

HashKind Digest::kind() const {
    return m_state->kind;
}

void Digest::update(std::string_view bytes) {
    if (m_state->xxh) {
        XXH64_update(m_state->xxh, bytes.data(), bytes.size());
    } else {
        m_state->sha->update(bytes);
    }
}

std::string Digest::hex() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    if (m_state->xxh) {
        unsigned long long value = XXH64_digest(m_state->xxh);
        // Starts at the top four bits and keeps leading zeros, so a value of 1 still gives 16
        // digits.
        for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
        return out;
    }
    for (unsigned char byte : m_state->sha->finish()) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

}  // namespace BraskLauncher
