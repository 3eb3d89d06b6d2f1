#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/Catalogue.h"
#include "api/HttpClient.h"
#include "core/Result.h"
#include "core/Runtime.h"

namespace BraskLauncher {

// One package of a game.
struct Chunk {
    std::string name;
    std::string hash;
    uint64_t size = 0;
};

// A game's published "manifest.json".
struct Manifest {
    std::string version;
    std::string executable;
    std::vector<std::string> launch_args;
    std::string hash_algorithm;
    std::vector<Chunk> chunks;
    std::map<std::string, std::string> file_map;  // game file -> package name
};

// Reads the document (one leading byte order mark allowed); nullopt when invalid.
std::optional<Manifest> parse_manifest(std::string_view body);

// The checks that keep every name inside the game's folder, in their fixed order.
Result<void> validate_manifest(const Manifest& manifest);

Task<Result<Manifest>> fetch_manifest(http::Client client, Game game);

}  // namespace BraskLauncher
