#include "platform/Sha256.h"

// windows.h first: bcrypt.h uses its types.
// clang-format off
#include "platform/windows/Win.h"
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <new>

namespace BraskLauncher::platform {

// Windows' own cryptography (CNG): the algorithm provider is opened once for the process.
struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) ::BCryptDestroyHash(hash);
    }
};

namespace {

BCRYPT_ALG_HANDLE provider() {
    static BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            handle = nullptr;
        return handle;
    }();
    return algorithm;
}

}  // namespace

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE algorithm = provider();
    if (!algorithm ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB at a time.
    while (!bytes.empty()) {
        ULONG piece = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
        ::BCryptHashData(m_state->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                         piece, 0);
        bytes.remove_prefix(piece);
    }
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, 32> digest{};
    ::BCryptFinishHash(m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace BraskLauncher::platform
