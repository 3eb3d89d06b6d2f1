#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/Runtime.h"
#include "games/GameGuard.h"
#include "games/InstallRecord.h"
#include "games/ProgressTracker.h"
#include "net/Download.h"
#include "platform/Folder.h"
#include "service/Catalogue.h"
#include "service/Manifest.h"

namespace BraskLauncher::games {

struct InstallOptions {
    // Three attempts per package, 2 seconds apart; a transfer silent for a minute is broken.
    net::RetryPolicy retry{3, std::chrono::milliseconds(2000), std::chrono::seconds(60)};
};

// What an install or repair works with.
struct InstallContext {
    net::http::Client client;
    const service::Publisher& publisher;
    Runtime& runtime;
    ProgressSink progress;
    InstallOptions options = {};
    // True once the player asked the work to stop; asked between pieces of work.
    std::function<bool()> cancelled = [] { return false; };
};

enum class InstallKind { Install, Repair };

// The packages an operation must fetch and extract, in manifest order: all of them without a
// previous record; otherwise those whose hash changed or one of whose files is missing. Files are
// looked up through the game folder's handle, so a long path is no reason to count one missing;
// a link or anything else where a game file belongs counts as missing.
std::vector<const service::Package*> plan_work(const service::Manifest& manifest,
                                               const std::optional<InstallRecord>& previous,
                                               const platform::Folder& game_folder);

// What the install record may still claim while the work list is unpacked: which old package
// held which file is not recorded, so only a package that stays exactly as it was (same name,
// same digest) and is not unpacked again. Every other package may lose files.
InstallRecord still_claimed(InstallRecord previous, const service::Manifest& manifest,
                            const std::vector<const service::Package*>& work);

// What an install or update of a game would take now.
struct InstallPlan {
    uint64_t download_bytes = 0;  // what would be downloaded (at most, for files fetched alone)
    uint64_t disk_bytes = 0;      // free space needed at the peak
    uint64_t free_bytes = 0;      // free space of the game's file system
};

// Plans an install or update without changing anything (and without hashing the game's files).
Task<Result<InstallPlan>> plan_install(InstallContext& context, const service::Game& game,
                                       std::filesystem::path install_folder);

// Brings the game folder to what the manifest describes. The caller holds the game's claim.
Task<Result<void>> install_files(InstallContext& context, const service::Game& game,
                                 std::filesystem::path install_folder);

// The guarded operation behind install and repair: looks the game up, claims it for the whole
// work (a repair deletes the record only under the claim), runs the pipeline, gives the claim
// back, and announces a failure with an "error" progress report.
Task<Result<void>> run_install(InstallContext context, GameGuard& guard, std::string game_id,
                               std::function<std::filesystem::path()> install_folder,
                               InstallKind kind);

}  // namespace BraskLauncher::games
