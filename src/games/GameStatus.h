#pragma once

#include <optional>
#include <string>

#include "api/Manifest.h"
#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"
#include "games/InstallRecord.h"

namespace BraskLauncher {

struct GameStatus {
    std::string state;  // not_installed, ready, offline_ready, needs_update, needs_repair, error
    std::optional<std::string> installed_version;
    std::optional<std::string> server_version;
    std::optional<std::string> message;

    Json to_json() const;
};

// True when the record holds exactly the published packages (hashes compared ignoring case).
bool packages_equal(const Lock& lock, const Manifest& manifest);

// Compares what the folder holds with what is published; only reads.
GameStatus evaluate_status(const std::filesystem::path& game_folder, const Result<Manifest>& manifest);

// Command `game_status` {gameId}.
Task<Result<Json>> game_status(AppState& state, Json args);

}  // namespace BraskLauncher
