#pragma once

#include <filesystem>
#include <string_view>

#include "core/Result.h"
#include "games/InstallRecord.h"
#include "platform/Process.h"

namespace BraskLauncher::games {

// The program an install record names, as an absolute path: it must be a safe relative path that
// reaches a regular file inside the game folder without a link on its way ("Eseguibile del gioco
// non valido." otherwise), and it must be there ("File del gioco mancanti. Usa Ripara.").
Result<std::filesystem::path> locate_program(const std::filesystem::path& game_folder,
                                             const InstallRecord& record);

// Starts an installed game: the program its install record names, with the recorded arguments,
// in the game folder. It is made executable by its owner when it is not yet (never a file with
// other names, which could lie outside the folder).
Result<platform::ChildProcess> start_game(const std::filesystem::path& install_folder,
                                          std::string_view game_id);

}  // namespace BraskLauncher::games
