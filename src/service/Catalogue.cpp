#include "service/Catalogue.h"

#include "service/GameNames.h"
#include "service/PublisherTrust.h"
#include "service/ServiceClient.h"

namespace BraskLauncher {
namespace {

constexpr std::string_view kCatalogueInvalid = "L'elenco dei giochi non e valido.";
// Room for a catalogue of 100,000 games with long descriptions.
constexpr uint64_t kCatalogueLimit = 256ull << 20;

using Kind = json::Shape::Kind;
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
    g.status = r.text("status", NullIs::Absent).value_or("");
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
    out["status"] = g.status;
    return out;
}

Task<Result<std::vector<Game>>> fetch_games(http::Client client) {
    auto address = service_address("/games.json");
    if (!address) co_return fail(std::string(kNoServer));
    http::Response response =
        co_await client.send(http::Request::get(*address, kScriptTimeout, kCatalogueLimit));
    if (response.outcome == http::Outcome::NoAnswer) co_return fail(std::string(kNoServer));
    if (!response.status_ok()) co_return fail("Impossibile leggere l'elenco dei giochi.");
    if (response.outcome != http::Outcome::Complete) co_return fail(std::string(kCatalogueInvalid));
    auto checked = co_await trust::check_document(client, std::move(*address), response.body,
                                                  std::string(signing::kCatalogueRole),
                                                  kScriptTimeout, kCatalogueInvalid);
    if (!checked) co_return fail(checked.error());
    auto games = parse_catalogue(response.body);
    if (!games || !trust::accept(*checked)) co_return fail(std::string(kCatalogueInvalid));
    co_return std::move(*games);
}

Task<Result<Game>> find_game(http::Client client, std::string id) {
    auto games = co_await fetch_games(std::move(client));
    if (!games) co_return fail(games.error());
    for (Game& game : *games) {
        if (game.id == id) co_return std::move(game);
    }
    co_return fail("Gioco non trovato.");
}

void RecentCatalogue::remember(const std::vector<Game>& games, std::string base_url) {
    auto listing = std::make_shared<Listing>();
    listing->games = games;
    listing->first.reserve(games.size());
    for (size_t i = 0; i < listing->games.size(); ++i)
        listing->first.emplace(listing->games[i].id, i);  // keeps the first of repeated ids
    listing->base_url = std::move(base_url);
    listing->read_at = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    m_listing = std::move(listing);
}

std::optional<Game> RecentCatalogue::find(std::string_view id, std::string_view base_url) const {
    std::shared_ptr<const Listing> listing;
    {
        std::lock_guard lock(m_mutex);
        listing = m_listing;
    }
    if (!listing || listing->base_url != base_url ||
        std::chrono::steady_clock::now() - listing->read_at > m_max_age) {
        return std::nullopt;
    }
    auto it = listing->first.find(id);
    if (it == listing->first.end()) return std::nullopt;
    return listing->games[it->second];
}

Task<Result<Game>> find_game(http::Client client, std::string id, const RecentCatalogue& recent) {
    if (auto game = recent.find(id, base_url())) co_return std::move(*game);
    co_return co_await find_game(std::move(client), std::move(id));
}

}  // namespace BraskLauncher
