/*
 * Answers the game catalogue as a JSON array, in the order fetch_games gives, or passes its error
 * on.
 */
#include "app/LibraryCommands.h"

#include "api/Catalogue.h"

namespace BraskLauncher {

Task<Result<Json>> get_games(AppState& state, Json) {
    auto games = co_await fetch_games(state.client);
    if (!games) co_return fail(games.error());
    Json list = Json::array();
    for (const Game& game : *games) list.push_back(to_json(game));
    co_return list;
}

}  // namespace BraskLauncher
