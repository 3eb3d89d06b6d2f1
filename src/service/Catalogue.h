#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/Runtime.h"
#include "core/StrictJson.h"
#include "net/HttpClient.h"
#include "service/Publisher.h"

namespace BraskLauncher::service {

// One entry of the published catalogue "/games.json".
struct Game {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string cover_image;
    std::string icon;
    std::string base_url;
    std::vector<std::string> tags;
    std::string label;  // the catalogue's word on the game ("status"), shown as it is
};

// Reads the catalogue document (one leading byte order mark allowed); nullopt when invalid.
// Entries whose id breaks the game id rule are left out.
std::optional<std::vector<Game>> parse_catalogue(std::string_view body);

// The entry as the page receives it: the nine keys in their order, never null.
Json to_json(const Game& game);

Task<Result<std::vector<Game>>> fetch_games(net::http::Client client, const Publisher& publisher);

// The first entry with exactly this id.
Task<Result<Game>> find_game(net::http::Client client, const Publisher& publisher, std::string id);

}  // namespace BraskLauncher::service
