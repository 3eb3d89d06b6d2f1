#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace BraskLauncher {

// An incremental package digest: XXH64 (seed 0) or SHA-256, as lower-case hexadecimal.
class ChunkHasher {
public:
    enum class Algorithm { Xxh64, Sha256 };

    // The digest a package is checked with, from the manifest's algorithm name and the length of
    // the expected hash: "xx" means XXH64, "sha" or a hash not 16 digits long means SHA-256.
    static Algorithm select(std::string_view hash_algorithm, std::string_view expected_hash);

    explicit ChunkHasher(Algorithm algorithm);
    ~ChunkHasher();
    ChunkHasher(ChunkHasher&&) noexcept;
    ChunkHasher& operator=(ChunkHasher&&) noexcept;

    void update(std::string_view bytes);
    // 16 digits for XXH64, 64 for SHA-256. Ends the digest.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace BraskLauncher
