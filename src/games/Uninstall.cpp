#include "games/Uninstall.h"

#include "app/InstallFolder.h"
#include "games/GameNames.h"
#include "platform/Files.h"

namespace BraskLauncher {

bool claim_game(AppState& state, const std::string& id) {
    return state.busy_games.with([&](std::set<std::string>& busy) { return busy.insert(id).second; });
}

void release_game(AppState& state, const std::string& id) {
    state.busy_games.with([&](std::set<std::string>& busy) { busy.erase(id); });
}

bool is_game_busy(AppState& state, const std::string& id) {
    return state.busy_games.with([&](std::set<std::string>& busy) { return busy.contains(id); });
}

Result<void> remove_game_folder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A folder without write permission keeps its entries: open every folder up first.
    // The walk does not follow links, so nothing outside the game folder is touched.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, error);
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    error.clear();
    fs::remove_all(folder, error);
    if (error) return fail(with_detail("Impossibile eliminare il gioco: {}", platform::error_text(error)));
    return {};
}

Task<Result<Json>> uninstall_game(AppState& state, Json args) {
    const std::string id = args.at("gameId").get<std::string>();
    auto folder = game_folder(install_folder(state), id);
    if (!folder) co_return fail(folder.error());
    if (is_game_busy(state, id)) co_return fail("Un'operazione su questo gioco e in corso.");
    auto removed = co_await state.runtime.run_blocking([&]() -> Result<void> {
        std::error_code ignored;
        // A missing folder, or a file in its place, leaves nothing to do.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(*folder, ignored))) return {};
        return remove_game_folder(*folder);
    });
    if (!removed) co_return fail(removed.error());
    co_return Json(nullptr);
}

}  // namespace BraskLauncher
