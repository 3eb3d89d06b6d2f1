/*
 * Judges the install folder and the game folder by who else could change them, and words the
 * refusal that names the offending one.
 */
#include "games/FolderSafety.h"

#include "core/Text.h"
#include "platform/Folder.h"

namespace BraskLauncher::games {

namespace {

bool safe(const std::filesystem::path& path, platform::Sharing sharing) {
    auto folder = platform::Folder::open(path);
    if (!folder) return true;  // missing: made by the launcher, or its own error follows
    return folder->others_cannot_change(sharing);
}

}  // namespace

Result<void> check_folders_are_safe(const std::filesystem::path& install_folder,
                                    const std::filesystem::path& game_folder) {
    // The install folder goes first: when both would fail, the refusal names it and the game
    // folder is not opened.
    for (const auto& [path, sharing] : {std::pair(install_folder, platform::Sharing::Sticky),
                                        std::pair(game_folder, platform::Sharing::Private)}) {
        if (!safe(path, sharing)) return fail(unsafe_folder_text(path));
    }
    return {};
}

// Also used by the install, which checks the game folder again once it is made.
std::string unsafe_folder_text(const std::filesystem::path& folder) {
    return with_detail(
        "La cartella {} non e sicura: appartiene a un altro utente o altri utenti possono "
        "modificarla.",
        text::from_path(folder));
}

}  // namespace BraskLauncher::games
