#include "games/GameStatus.h"

#include "core/Text.h"
#include "games/FolderSafety.h"
#include "games/GameLaunch.h"
#include "service/Catalogue.h"
#include "service/GameNames.h"

namespace BraskLauncher::games {

bool packages_equal(const InstallRecord& record, const service::Manifest& manifest) {
    if (record.packages.size() != manifest.packages.size()) return false;
    for (const service::Package& package : manifest.packages) {
        auto it = record.packages.find(package.name);
        if (it == record.packages.end() ||
            !text::equal_ignoring_ascii_case(it->second, package.hash))
            return false;
    }
    return true;
}

Installed read_installed(const std::filesystem::path& install_folder,
                         const std::filesystem::path& folder) {
    Installed installed;
    // The verdict launching and installing give: a game they refuse is never offered.
    if (auto safe = check_folders_are_safe(install_folder, folder); !safe)
        installed.unsafe = safe.error();
    // The packages and the program, not the list of files, which may hold millions.
    installed.record = read_install_record(folder, RecordParts::Summary);
    // Present means what launching would find: a program it would refuse is not promised.
    installed.program_present =
        installed.record && locate_program(folder, *installed.record).has_value();
    return installed;
}

GameStatus evaluate_status(const Installed& installed, const Result<service::Manifest>& manifest) {
    GameStatus status;
    const auto& record = installed.record;
    const bool program_present = installed.program_present;
    if (record) status.installed_version = record->version;
    if (manifest) status.server_version = manifest->version;
    if (installed.unsafe) {
        status.state = "unsafe";
        status.message = installed.unsafe;
        return status;
    }
    if (!manifest) {
        status.message = manifest.error();
        status.state = !record ? "error" : program_present ? "offline_ready" : "needs_repair";
        return status;
    }
    if (!record) {
        status.state = "not_installed";
    } else if (!program_present) {
        status.state = "needs_repair";
    } else {
        status.state = packages_equal(*record, *manifest) ? "ready" : "needs_update";
    }
    return status;
}

Task<Result<GameStatus>> game_status(net::http::Client client, const service::Publisher& publisher,
                                     Runtime& runtime, std::string game_id,
                                     std::function<std::filesystem::path()> install_folder,
                                     const service::ListingReuse& reuse) {
    auto game = co_await service::find_game(client, publisher, std::move(game_id), reuse);
    if (!game) co_return fail(game.error());
    const std::filesystem::path install_dir = install_folder();
    auto folder = service::game_folder(install_dir, game->id);
    if (!folder) co_return GameStatus{"error", std::nullopt, std::nullopt, folder.error()};
    // The disk first, then the manifest, which may take up to its 20 seconds.
    auto installed =
        co_await runtime.run_blocking([&] { return read_installed(install_dir, *folder); });
    // The status needs the packages, not the list of files.
    auto manifest =
        co_await service::fetch_manifest(client, publisher, *game, service::ManifestParts::Summary);
    co_return evaluate_status(installed, manifest);
}

}  // namespace BraskLauncher::games
