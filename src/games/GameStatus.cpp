#include "games/GameStatus.h"

#include "api/Catalogue.h"
#include "api/GameNames.h"
#include "core/Text.h"

namespace BraskLauncher {

bool packages_equal(const Lock& lock, const Manifest& manifest) {
    if (lock.chunks.size() != manifest.chunks.size()) return false;
    for (const Chunk& chunk : manifest.chunks) {
        auto it = lock.chunks.find(chunk.name);
        if (it == lock.chunks.end() || !text::equal_ignoring_ascii_case(it->second, chunk.hash)) return false;
    }
    return true;
}

GameStatus evaluate_status(const std::filesystem::path& folder, const Result<Manifest>& manifest) {
    GameStatus status;
    auto lock = read_install_record(folder);
    bool program_present = false;
    if (lock) {
        status.installed_version = lock->version;
        std::error_code ignored;
        program_present = std::filesystem::is_regular_file(join_relative(folder, lock->executable), ignored);
    }
    if (!manifest) {
        status.message = manifest.error();
        status.state = !lock ? "error" : program_present ? "offline_ready" : "needs_repair";
        return status;
    }
    status.server_version = manifest->version;
    if (!lock) {
        status.state = "not_installed";
    } else if (!program_present) {
        status.state = "needs_repair";
    } else {
        status.state = packages_equal(*lock, *manifest) ? "ready" : "needs_update";
    }
    return status;
}

Task<Result<GameStatus>> game_status(http::Client client, Runtime& runtime, std::string game_id,
                                     std::function<std::filesystem::path()> install_folder) {
    auto game = co_await find_game(client, std::move(game_id));
    if (!game) co_return fail(game.error());
    auto folder = game_folder(install_folder(), game->id);
    if (!folder) co_return GameStatus{"error", std::nullopt, std::nullopt, folder.error()};
    auto manifest = co_await fetch_manifest(client, *game);
    co_return co_await runtime.run_blocking([&] { return evaluate_status(*folder, manifest); });
}

}  // namespace BraskLauncher
