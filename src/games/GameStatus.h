#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/Result.h"
#include "core/Runtime.h"
#include "games/InstallRecord.h"
#include "service/ListingReuse.h"
#include "service/Manifest.h"

namespace BraskLauncher::games {

struct GameStatus {
    // not_installed, ready, offline_ready, needs_update, needs_repair, error, and unsafe: a game
    // folder that another account could change, which install, repair and launch refuse.
    std::string state;
    std::optional<std::string> installed_version;
    std::optional<std::string> server_version;
    std::optional<std::string> message;
};

// True when the record holds exactly the published packages (hashes compared ignoring case).
bool packages_equal(const InstallRecord& record, const service::Manifest& manifest);

// What a game folder holds: its install record, whether the recorded program could be started,
// and why the folder cannot be trusted, when another account could change it.
struct Installed {
    std::optional<InstallRecord> record;
    bool program_present = false;
    std::optional<std::string> unsafe;
};

// Reads the game folder; only reads.
Installed read_installed(const std::filesystem::path& install_folder,
                         const std::filesystem::path& game_folder);

// Compares what the folder holds with what is published.
GameStatus evaluate_status(const Installed& installed, const Result<service::Manifest>& manifest);

// Looks the game up in the catalogue (the reused listing when it can) and evaluates it; fails
// only when the lookup fails.
Task<Result<GameStatus>> game_status(net::http::Client client, const service::Publisher& publisher,
                                     Runtime& runtime, std::string game_id,
                                     std::function<std::filesystem::path()> install_folder,
                                     const service::ListingReuse& reuse);

}  // namespace BraskLauncher::games
