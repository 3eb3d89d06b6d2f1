#include "games/Uninstall.h"

#include "core/Diagnostics.h"
#include "core/Text.h"
#include "games/GameFolderList.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "service/GameNames.h"

namespace BraskLauncher::games {

namespace fs = std::filesystem;

Result<void> remove_game_folder(const fs::path& install_folder, std::string_view name) {
    auto parent = platform::Folder::open(install_folder);
    if (!parent) return {};  // no games folder: nothing to remove
    // A missing folder, or a file in its place, leaves nothing to do. A link goes as a link: the
    // folder it points to is not the launcher's to delete.
    const auto kind = parent->entry(name).kind;
    if (kind != platform::EntryKind::Folder && kind != platform::EntryKind::Link) return {};
    if (auto error = parent->remove_tree(name))
        return fail(with_detail("Impossibile eliminare il gioco: {}", platform::error_text(error)));
    return {};
}

Task<Result<void>> uninstall_game(Runtime& runtime, GameGuard& guard, fs::path install_folder,
                                  std::string game_id) {
    auto folder = service::game_folder(install_folder, game_id);
    if (!folder) co_return fail(folder.error());
    auto claim = guard.claim(game_id);
    if (!claim) co_return fail("Un'operazione su questo gioco e in corso.");
    co_return co_await runtime.run_blocking([&]() -> Result<void> {
        auto removed =
            remove_game_folder(folder->parent_path(), text::from_path(folder->filename()));
        if (!removed) return removed;
        if (auto dropped = drop_from_game_folder_list(game_folder_list_path(), *folder); !dropped)
            log_note("the game folder stays in the list: " + dropped.error());
        return {};
    });
}

}  // namespace BraskLauncher::games
