#pragma once

#include <filesystem>
#include <string>

#include "core/Result.h"

namespace BraskLauncher::games {

// Refuses a game folder that another account could change under the player: one that is not the
// player's own or that others may write, or an install folder that lets others rename or replace
// the game folder (not the player's or the system's, or writable by others without the sticky
// bit). A folder that does not exist yet is no refusal: the launcher makes it itself.
Result<void> check_folders_are_safe(const std::filesystem::path& install_folder,
                                    const std::filesystem::path& game_folder);

// The refusal's text for one folder.
std::string unsafe_folder_text(const std::filesystem::path& folder);

}  // namespace BraskLauncher::games
