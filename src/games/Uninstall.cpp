#include "games/Uninstall.h"

#include "api/GameNames.h"
#include "platform/Files.h"

namespace BraskLauncher {

namespace fs = std::filesystem;

Result<void> remove_game_folder(const fs::path& folder) {
    std::error_code error;
    // A folder without write permission keeps its entries: open every folder up first.
    // The walk does not follow links, so nothing outside the game folder is touched.
    fs::permissions(folder, fs::perms::owner_all,
                    fs::perm_options::add | fs::perm_options::nofollow, error);
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    error.clear();
    fs::remove_all(folder, error);
    if (error)
        return fail(with_detail("Impossibile eliminare il gioco: {}", platform::error_text(error)));
    return {};
}

Task<Result<void>> uninstall_game(Runtime& runtime, GameGuard& guard, fs::path install_folder,
                                  std::string game_id) {
    auto folder = game_folder(install_folder, game_id);
    if (!folder) co_return fail(folder.error());
    auto claim = guard.claim(game_id);
    if (!claim) co_return fail("Un'operazione su questo gioco e in corso.");
    co_return co_await runtime.run_blocking([&]() -> Result<void> {
        std::error_code ignored;
        auto status = fs::symlink_status(*folder, ignored);
        if (fs::is_symlink(status)) {
            // Only the link goes; the folder it points to is not the launcher's to delete.
            std::error_code error;
            fs::remove(*folder, error);
            if (error)
                return fail(
                    with_detail("Impossibile eliminare il gioco: {}", platform::error_text(error)));
            return {};
        }
        // A missing folder, or a file in its place, leaves nothing to do.
        if (!fs::is_directory(status)) return {};
        return remove_game_folder(*folder);
    });
}

}  // namespace BraskLauncher
