#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace BraskLauncher {

// The uninstaller's own command, outside the launcher's command table: it needs no service, no
// settings and no session, only the folders where the player's data lives.
inline constexpr std::string_view kRemovePlayerData = "remove_player_data";

// tandrel-cli remove_player_data [LOCAL-DATA ROAMING-DATA]: removes the game folders the launcher
// made and its data (remove_player_data). Without folders, the system's own for this user; the
// uninstaller names them, since it may run elevated where the system would give another's.
// Answers as every command does: a JSON line (exit 0), the failures on standard error (exit 1),
// a usage error (exit 2).
int run_remove_player_data(const std::vector<std::string>& arguments);

}  // namespace BraskLauncher
