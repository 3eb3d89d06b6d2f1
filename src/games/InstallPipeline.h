#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api/Catalogue.h"
#include "api/Manifest.h"
#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"
#include "games/InstallRecord.h"

namespace BraskLauncher {

struct InstallOptions {
    // Pause between the attempts of one package.
    std::chrono::milliseconds retry_wait{2000};
    // A download that moves no byte for this long is an interrupted connection (then retried).
    std::chrono::seconds stall_limit{60};
};

// The packages an operation must fetch and extract, in manifest order: all of them without a
// previous record; otherwise those whose hash changed or one of whose files is missing.
std::vector<const Chunk*> plan_work(const Manifest& manifest, const std::optional<Lock>& previous,
                                    const std::filesystem::path& game_folder);

// Brings the game folder to what the manifest describes.
Task<Result<void>> install_files(AppState& state, const Game& game, std::filesystem::path install_folder,
                                 InstallOptions options = {});

// The guarded operation shared by install and repair: one per game at a time; a failure is also
// announced with an "error" progress event.
Task<Result<void>> run_install(AppState& state, std::string game_id, InstallOptions options = {});

// Commands `install_game` and `repair_game` {gameId}.
Task<Result<Json>> install_game(AppState& state, Json args);
Task<Result<Json>> repair_game(AppState& state, Json args);

}  // namespace BraskLauncher
