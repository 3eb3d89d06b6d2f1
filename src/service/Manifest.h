#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/Runtime.h"
#include "net/HttpClient.h"
#include "service/Catalogue.h"

namespace BraskLauncher::service {

// No package of a game is larger, and no game's packages or files add up to more than 2^53
// bytes: a manifest that says otherwise is not valid, so that no sum of its sizes can wrap.
inline constexpr uint64_t kMaxPackageBytes = 64ull << 30;
inline constexpr uint64_t kMaxGameBytes = 1ull << 53;

// One package of a game.
struct Package {
    std::string name;
    std::string hash;
    uint64_t size = 0;
};

// One game file of the manifest's fileMap and the package that holds it.
struct GameFile {
    static constexpr uint32_t kNoPackage = UINT32_MAX;
    std::string path;
    uint32_t package = kNoPackage;  // the first package of that name, if the manifest has one
    // From the manifest's `files`, when it describes the file: its size and SHA-256 (lower-case
    // hexadecimal; empty when not described).
    uint64_t size = 0;
    std::string sha256;
};

// A game's published "manifest.json".
struct Manifest {
    std::string version;
    std::string executable;
    std::vector<std::string> launch_args;
    std::string hash_algorithm;
    std::vector<Package> packages;
    // The fileMap sorted by path, one entry per path (a path given twice keeps its last
    // package). Left empty when only the summary was read.
    std::vector<GameFile> files;
    // Whether every path of the fileMap is a safe relative path, known however it was read.
    bool files_safe = true;
    // Whether `files` describes every file of the fileMap, so that files can be checked and
    // fetched one by one. A `files` key that is not as the packing tool writes it is skipped.
    bool files_described = false;

    const GameFile* find_file(std::string_view path) const;
    // The name of the package that holds a file; empty when it names none of the manifest's.
    std::string_view package_of(const GameFile& file) const;
};

enum class ManifestParts {
    Everything,
    Summary,  // all but the file list: its paths and values are checked, then dropped
};

// Reads the document (one leading byte order mark allowed); nullopt when invalid.
std::optional<Manifest> parse_manifest(std::string_view body,
                                       ManifestParts parts = ManifestParts::Everything);

// The checks that keep every name inside the game's folder, in their fixed order.
Result<void> validate_manifest(const Manifest& manifest);

Task<Result<Manifest>> fetch_manifest(net::http::Client client, const Publisher& publisher,
                                      Game game, ManifestParts parts = ManifestParts::Everything);

// The published form of a manifest, as the packing tool writes it: the fields of `manifest` (its
// `files` are not used), the fileMap object in the publisher's order and, when given, the files'
// descriptions (`file_description` for each).
Json manifest_json(const Manifest& manifest, Json file_map, Json files = nullptr);

// A file's entry in the manifest's `files`: "<size>:<sha256 in lower-case hexadecimal>". One text
// per file, so that a manifest of millions of files is read without building a document of it.
std::string file_description(uint64_t size, std::string_view sha256_hex);

}  // namespace BraskLauncher::service
