#include "games/GameLaunch.h"

#include "core/Messages.h"
#include "games/FolderSafety.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "service/GameNames.h"

namespace BraskLauncher::games {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBadProgram = messages::kBadGameProgram;
constexpr std::string_view kMissing = "File del gioco mancanti. Usa Ripara.";

}  // namespace

Result<fs::path> locate_program(const fs::path& game_folder, const InstallRecord& record) {
    if (!service::is_safe_relative_path(record.executable)) return fail(std::string(kBadProgram));
    auto [parent, leaf] = platform::split_last(record.executable);
    if (leaf.empty()) return fail(std::string(kMissing));
    // Reached from the game folder piece by piece, following no link.
    auto game = platform::Folder::open(game_folder);
    if (!game) return fail(std::string(kMissing));
    auto folder = game->open_folder(parent);
    if (!folder) {
        return fail(std::string(
            folder.error() == std::errc::too_many_symbolic_link_levels ? kBadProgram : kMissing));
    }
    switch (folder->entry(leaf).kind) {
        case platform::EntryKind::File:
            break;
        case platform::EntryKind::Link:
            return fail(std::string(kBadProgram));
        default:
            return fail(std::string(kMissing));
    }
    // Absolute: the program is started from inside the game folder, whatever the current folder.
    std::error_code error;
    fs::path absolute = fs::absolute(game_folder, error);
    if (error) return fail(std::string(kMissing));
    return absolute / parent / leaf;
}

Result<platform::ChildProcess> start_game(const fs::path& install_folder,
                                          std::string_view game_id) {
    auto folder = service::game_folder(install_folder, game_id);
    if (!folder) return fail(folder.error());
    // Another account that may change the folder could change the program started here.
    if (auto safe = check_folders_are_safe(install_folder, *folder); !safe)
        return fail(safe.error());
    auto record = read_install_record(*folder, RecordParts::Summary);
    if (!record) return fail("Il gioco non e installato.");
    auto program = locate_program(*folder, *record);
    if (!program) return fail(program.error());
    // Files unpacked from an archive may lack the execute bit; the owner needs it to start them.
    if (auto parent = platform::Folder::open(program->parent_path())) {
        (void)parent->make_owner_executable(program->filename().string());
    }
    std::error_code ignored;
    auto process =
        platform::start_process({*program, record->launch_args, fs::absolute(*folder, ignored)});
    if (!process)
        return fail(
            with_detail("Impossibile avviare il gioco: {}", platform::error_text(process.error())));
    return std::move(*process);
}

}  // namespace BraskLauncher::games
