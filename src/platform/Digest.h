#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace BraskLauncher {

// The digests a package or an update can be checked with. Every place that names one, chooses
// one or computes one goes through this file.
enum class HashKind { Xxh64, Sha256 };

// "xxh64" or "sha256", as the publisher's tool writes it into a manifest.
std::string_view hash_kind_name(HashKind kind);

// The name as the publisher's tool takes it; nullopt for any other text.
std::optional<HashKind> hash_kind_from_name(std::string_view name);

// The digest a package is checked with, from the manifest's algorithm name and the expected hash:
// a name holding "xx" (any case) means XXH64; one holding "sha", or a hash not 16 digits long,
// means SHA-256; otherwise XXH64.
HashKind choose_hash_kind(std::string_view hash_algorithm, std::string_view expected_hash);

// An incremental digest: XXH64 (seed 0) or SHA-256, as lower-case hexadecimal.
class Digest {
  public:
    explicit Digest(HashKind kind);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    HashKind kind() const;
    void update(std::string_view bytes);
    // 16 digits for XXH64, 64 for SHA-256. Ends the digest.
    std::string hex();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// An expected digest: what a download or a package file must match before it is used.
struct ExpectedDigest {
    HashKind kind;
    std::string hex;  // compared ignoring ASCII letter case

    bool matches(std::string_view actual_hex) const;
};

}  // namespace BraskLauncher
