#include "games/GameLaunch.h"

#include "api/GameNames.h"
#include "games/InstallRecord.h"
#include "platform/Files.h"
#include "platform/Folder.h"

namespace BraskLauncher {

namespace fs = std::filesystem;

Result<platform::ChildProcess> start_game(const fs::path& install_folder, std::string_view game_id) {
    static constexpr std::string_view kBadProgram = "Eseguibile del gioco non valido.";
    static constexpr std::string_view kMissing = "File del gioco mancanti. Usa Ripara.";
    auto folder = game_folder(install_folder, game_id);
    if (!folder) return fail(folder.error());
    auto lock = read_install_record(*folder);
    if (!lock) return fail("Il gioco non e installato.");
    if (!is_safe_relative_path(lock->executable)) return fail(std::string(kBadProgram));

    // The program is reached from the game folder piece by piece, following no link.
    auto pieces = platform::split_relative(lock->executable);
    if (pieces.empty()) return fail(std::string(kMissing));
    std::string parent;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) (parent += pieces[i]) += '/';
    auto game = platform::Folder::open(*folder);
    if (!game) return fail(std::string(kMissing));
    auto program_folder = game->open_folder(parent);
    if (!program_folder) {
        return fail(std::string(program_folder.error() == std::errc::too_many_symbolic_link_levels ? kBadProgram : kMissing));
    }
    const std::string leaf(pieces.back());
    switch (program_folder->entry(leaf).kind) {
        case platform::EntryKind::File: break;
        case platform::EntryKind::Link: return fail(std::string(kBadProgram));
        default: return fail(std::string(kMissing));
    }
    // Files unpacked from an archive may lack the execute bit; the owner needs it to start them.
    (void)program_folder->make_owner_executable(leaf);

    // Absolute paths: the program is started from inside the game folder, whatever the current
    // folder of the launcher is.
    std::error_code error;
    const fs::path working = fs::absolute(*folder, error);
    if (error) return fail(with_detail("Impossibile avviare il gioco: {}", platform::error_text(error)));
    auto process = platform::start_process({working / parent / leaf, lock->launch_args, working});
    if (!process) return fail(with_detail("Impossibile avviare il gioco: {}", platform::error_text(process.error())));
    return std::move(*process);
}

}  // namespace BraskLauncher
