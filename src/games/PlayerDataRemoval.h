#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace BraskLauncher::games {

// What removing the player's data did.
struct PlayerDataRemoval {
    std::vector<std::filesystem::path> removed;  // game folders removed whole
    // Listed folders that stay, not being the launcher's as they are now: a link or a file in the
    // folder's place, or a folder whose `install.json` is not the launcher's record (of such a
    // folder only `_chunks` goes, and the folder when that leaves it empty).
    std::vector<std::filesystem::path> left;
    std::vector<std::pair<std::filesystem::path, std::string>> failed;  // with the reason
};

// Removes what the launcher keeps for the player, as the uninstaller asks: the game folders of
// the launcher's list (game_folder_list_path(local_data)) that are the launcher's, then each
// install folder that this leaves empty, then the folders Tandrel under `local_data` and
// `roaming_data` (settings, the catalogue, the default games folder, the list itself). Every
// removal is by handle: a link inside a game folder goes as a link, its target stays, and paths
// of any length are reached. When a game folder cannot be removed (a game still running from it),
// the list keeps that folder alone and both folders Tandrel stay.
PlayerDataRemoval remove_player_data(const std::filesystem::path& local_data,
                                     const std::filesystem::path& roaming_data);

}  // namespace BraskLauncher::games
