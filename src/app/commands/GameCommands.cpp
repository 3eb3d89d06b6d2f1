/*
 * Carries out the game commands by joining the shared state to the install, status and launch code
 * and turning the results into JSON. get_games fills both the remembered listing, which
 * game_status and install_plan pass to their lookups, and the copy on disk, which offline_games
 * reads when the service is away. Installing and repairing share run and differ only in the kind
 * and the wording. Work on the disk is handed to run_blocking where it is done here.
 */
#include "app/commands/GameCommands.h"

#include "app/DownloadLimit.h"
#include "app/InstallFolder.h"
#include "app/OfflineCatalogue.h"
#include "app/PlayWatch.h"
#include "app/Session.h"
#include "games/GameLaunch.h"
#include "games/GameStatus.h"
#include "games/InstallPipeline.h"
#include "games/Uninstall.h"
#include "platform/SleepBlock.h"
#include "service/GameNames.h"
#include "service/ListingReuse.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::app::commands {
namespace {

std::string game_id(const Json& args) {
    return args.at("gameId").get<std::string>();
}

Json optional_text(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// The callback holds a reference to the host, so the host must outlive the context.
games::InstallContext install_context(AppState& state) {
    return games::InstallContext{state.client, *state.publisher, state.runtime,
                                 [&host = state.host](const games::Progress& p) {
                                     // The byte counts travel beside the event, which itself holds
                                     // none.
                                     host.emit_progress("install-progress", progress_event(p),
                                                        p.done_bytes, p.total_bytes);
                                 }};
}

Task<Result<Json>> run(AppState& state, Json args, games::InstallKind kind) {
    follow_download_limit(state);
    const std::string id = game_id(args);
    // The computer stays awake while the game's files come and go, however the work ends.
    const std::string reason = (kind == games::InstallKind::Repair ? "Tandrel: riparazione di "
                                                                   : "Tandrel: installazione di ") +
                               id;
    auto awake = co_await state.runtime.run_blocking([&] { return platform::SleepBlock(reason); });
    // The folder goes in as a function, so run_install looks it up when it needs it instead of
    // getting the value of this moment.
    auto result = co_await games::run_install(
        install_context(state), state.busy_games, id, [&state] { return install_folder(state); },
        kind);
    if (!result) co_return fail(result.error());
    co_return Json(nullptr);
}

}  // namespace

Json progress_event(const games::Progress& p) {
    Json event = Json::object();
    event["gameId"] = p.game_id;
    event["phase"] = p.phase;
    event["percent"] = p.percent;
    event["message"] = p.message;
    event["mbps"] = p.mbps;
    return event;
}

Task<Result<Json>> get_games(AppState& state, Json) {
    auto games = co_await service::fetch_games(state.client, *state.publisher);
    if (!games) co_return fail(games.error());
    state.listing.remember(*games, state.publisher->base_url());
    state.offline = false;
    // Kept for playing offline; a failure to keep it is no failure of the listing.
    co_await state.runtime.run_blocking([&] { keep_offline_catalogue(*games); });
    Json list = Json::array();
    for (const service::Game& game : *games) list.push_back(service::to_json(game));
    co_return list;
}

Task<Result<Json>> game_status(AppState& state, Json args) {
    auto status = co_await BraskLauncher::games::game_status(
        state.client, *state.publisher, state.runtime, game_id(args),
        [&state] { return install_folder(state); }, state.listing);
    if (!status) co_return fail(status.error());
    Json out = Json::object();
    out["state"] = status->state;
    // An absent text is sent as null, so the key is there either way.
    out["installed_version"] = optional_text(status->installed_version);
    out["server_version"] = optional_text(status->server_version);
    out["message"] = optional_text(status->message);
    co_return out;
}

Task<Result<Json>> install_game(AppState& state, Json args) {
    co_return co_await run(state, std::move(args), games::InstallKind::Install);
}

Task<Result<Json>> repair_game(AppState& state, Json args) {
    co_return co_await run(state, std::move(args), games::InstallKind::Repair);
}

// Sets the offline flag, which stays until get_games, login or session gets an answer from the
// service. While it is set, launch_game watches without reports and closing the window sends none.
Task<Result<Json>> offline_games(AppState& state, Json) {
    state.offline = true;
    const auto folder = install_folder(state);
    co_return co_await state.runtime.run_blocking([&]() -> Result<Json> {
        // Installed: a folder named as a game id that holds an install record, sound or not.
        std::vector<std::pair<std::string, games::Installed>> installed;
        // A folder that cannot be opened counts as one without games.
        if (auto opened = platform::Folder::open(folder)) {
            for (std::string& name : opened->list().value_or(std::vector<std::string>{})) {
                // game_folder also serves as the filter: a name it refuses as a game id is
                // skipped.
                auto game_dir = service::game_folder(folder, name);
                if (!game_dir) continue;
                auto sub = opened->open_folder(name);
                if (!sub || sub->entry("install.json").kind != platform::EntryKind::File) continue;
                installed.emplace_back(std::move(name), games::read_installed(folder, *game_dir));
            }
        }
        // The order of a folder listing is not to be relied on; sorting by id fixes the order of
        // the games the catalogue does not name.
        std::sort(installed.begin(), installed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        auto entry = [](Json game, const games::Installed& found) {
            // Unsafe goes before all else. After that a game is ready only with both a record and
            // its program: a record whose program is gone gives `needs_repair`.
            game["state"] = found.unsafe                            ? "unsafe"
                            : found.record && found.program_present ? "ready"
                                                                    : "needs_repair";
            if (found.unsafe) game["message"] = *found.unsafe;
            return game;
        };
        // In the kept catalogue's order, then the games it does not name, by id.
        Json list = Json::array();
        // Marks what is already in the list, so an id repeated in the catalogue shows once.
        // Installed a, b, c with a catalogue of c, x, a gives c, a, b.
        std::vector<bool> listed(installed.size(), false);
        for (const service::Game& game : read_offline_catalogue()) {
            for (size_t i = 0; i < installed.size(); ++i) {
                if (listed[i] || installed[i].first != game.id) continue;
                list.push_back(entry(service::to_json(game), installed[i].second));
                listed[i] = true;
            }
        }
        for (size_t i = 0; i < installed.size(); ++i) {
            if (listed[i]) continue;
            service::Game unknown;
            // Without a catalogue entry the id also serves as the name.
            unknown.id = unknown.name = installed[i].first;
            list.push_back(entry(service::to_json(unknown), installed[i].second));
        }
        return list;
    });
}

Task<Result<Json>> install_plan(AppState& state, Json args) {
    auto game =
        co_await service::find_game(state.client, *state.publisher, game_id(args), state.listing);
    if (!game) co_return fail(game.error());
    games::InstallContext context = install_context(state);
    auto plan = co_await games::plan_install(context, *game, install_folder(state));
    if (!plan) co_return fail(plan.error());
    Json out = Json::object();
    out["downloadBytes"] = plan->download_bytes;
    out["diskBytes"] = plan->disk_bytes;
    out["freeBytes"] = plan->free_bytes;
    co_return out;
}

Task<Result<Json>> uninstall_game(AppState& state, Json args) {
    // The folder is settled here, before the work begins, whereas run passes a function for it.
    auto removed = co_await BraskLauncher::games::uninstall_game(
        state.runtime, state.busy_games, install_folder(state), game_id(args));
    if (!removed) co_return fail(removed.error());
    co_return Json(nullptr);
}

// Answers null without waiting for the install to stop; the install command gives its own answer
// through run.
Result<Json> cancel_install(AppState& state, const Json& args) {
    state.busy_games.cancel(game_id(args));
    return Json(nullptr);
}

Task<Result<Json>> launch_game(AppState& state, Json args) {
    const std::string id = game_id(args);
    const auto folder = install_folder(state);
    auto process =
        co_await state.runtime.run_blocking([&] { return games::start_game(folder, id); });
    if (!process) co_return fail(process.error());
    // Signed out is no error: the game is then watched without reports, as it is offline.
    Result<std::string> token = fail("offline");
    // Decided once, at the start: a game started offline stays without reports even if the service
    // answers later.
    if (!state.offline) token = current_token(state);
    state.runtime.spawn_detached(watch_game(state.host, state.client, state.publisher, id,
                                            std::move(*process),
                                            token ? std::optional(*token) : std::nullopt));
    co_return Json(nullptr);
}

}  // namespace BraskLauncher::app::commands
