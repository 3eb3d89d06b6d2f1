/*
 * Turns the published list of games into Game values and looks single games up in it. fetch_games
 * gets the document through fetch_published, which is handed a callback that runs parse_catalogue
 * on the text and stores the result. parse_catalogue reads each entry with read_game and then
 * tests its id with check_game_id. find_game has no request of its own: it fetches the whole list
 * and searches it.
 */
#include "service/Catalogue.h"

#include "service/GameNames.h"
#include "service/PublishedDocument.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::service {
namespace {

constexpr std::string_view kCatalogueInvalid = "L'elenco dei giochi non e valido.";
// Room for a catalogue of 100,000 games with long descriptions.
constexpr uint64_t kCatalogueLimit = 256ull << 20;

using Kind = json::Shape::Kind;
// The same nine keys are named in read_game and to_json, so a new field has to be added in all
// three.
const json::Shape kGameShape{Kind::Record,
                             {{"id", nullptr},
                              {"name", nullptr},
                              {"version", nullptr},
                              {"description", nullptr},
                              {"coverImage", nullptr},
                              {"icon", nullptr},
                              {"baseUrl", nullptr},
                              {"tags", nullptr},
                              {"status", nullptr}}};
const json::Shape kCatalogueShape{Kind::List, {}, &kGameShape};

std::optional<Game> read_game(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    using json::NullIs;
    json::ObjectReader r(entry);
    Game g;
    g.id = r.text("id", NullIs::Absent).value_or("");
    g.name = r.text("name", NullIs::Absent).value_or("");
    g.version = r.text("version", NullIs::Absent).value_or("");
    g.description = r.text("description", NullIs::Absent).value_or("");
    g.cover_image = r.text("coverImage", NullIs::Absent).value_or("");
    g.icon = r.text("icon", NullIs::Absent).value_or("");
    g.base_url = r.text("baseUrl", NullIs::Absent).value_or("");
    g.tags = r.texts("tags", NullIs::Absent);
    g.label = r.text("status", NullIs::Absent).value_or("");
    // value_or has hidden any failed read behind an empty text, so this check must come after the
    // last field and before the game is used.
    if (!r.ok()) return std::nullopt;
    return g;
}

}  // namespace

std::optional<std::vector<Game>> parse_catalogue(std::string_view body) {
    auto document = read_json_body(body, &kCatalogueShape);
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<Game> games;
    for (const Json& entry : *document) {
        auto game = read_game(entry);
        if (!game) return std::nullopt;
        // A malformed entry voids the whole catalogue, but a bad id drops just that game: ids
        // "chess" and "a/b" give a list of one. A missing id reads as empty and is dropped here
        // too.
        if (check_game_id(game->id)) games.push_back(std::move(*game));
    }
    return games;
}

Json to_json(const Game& g) {
    Json out = Json::object();
    out["id"] = g.id;
    out["name"] = g.name;
    out["version"] = g.version;
    out["description"] = g.description;
    out["coverImage"] = g.cover_image;
    out["icon"] = g.icon;
    out["baseUrl"] = g.base_url;
    out["tags"] = g.tags;
    out["status"] = g.label;
    return out;
}

// publisher is held by reference across the co_await, so it must outlive the task.
Task<Result<std::vector<Game>>> fetch_games(net::http::Client client, const Publisher& publisher) {
    auto address = publisher.address("/games.json");
    if (!address) co_return fail(std::string(kNoServer));
    std::vector<Game> games;
    // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
    PublishedDocument document{.address = std::move(*address),
                               .role = std::string(signing::kCatalogueRole),
                               .limit = kCatalogueLimit,
                               .timeout = kScriptTimeout,
                               .unreachable = kNoServer,
                               .not_found = "Impossibile leggere l'elenco dei giochi.",
                               .invalid = kCatalogueInvalid};
    // Writes to games by reference, which works because games lives in this coroutine's frame
    // until the fetch has been awaited.
    ReadPublished read_games = [&](std::string_view text) -> Result<void> {
        auto parsed = parse_catalogue(text);
        if (!parsed) return fail(std::string(kCatalogueInvalid));
        games = std::move(*parsed);
        return {};
    };
    auto read = co_await fetch_published(std::move(client), publisher, std::move(document),
                                         std::move(read_games));
    if (!read) co_return fail(read.error());
    co_return games;
}

// id is taken by value, so the coroutine owns it while the fetch is pending.
Task<Result<Game>> find_game(net::http::Client client, const Publisher& publisher, std::string id) {
    auto games = co_await fetch_games(std::move(client), publisher);
    if (!games) co_return fail(games.error());
    for (Game& game : *games) {
        // The comparison is exact, case included, and the first match wins if ids repeat.
        if (game.id == id) co_return std::move(game);
    }
    co_return fail("Gioco non trovato.");
}

}  // namespace BraskLauncher::service
