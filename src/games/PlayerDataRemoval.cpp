#include "games/PlayerDataRemoval.h"

#include <set>

#include "core/Text.h"
#include "games/GameFolderList.h"
#include "games/InstallRecord.h"
#include "games/Uninstall.h"
#include "platform/Files.h"
#include "platform/Folder.h"

namespace BraskLauncher::games {
namespace {

namespace fs = std::filesystem;

enum class Outcome { Removed, Left, Gone };

constexpr std::string_view kRecordName = "install.json";

// Everything in a game folder but its record, which goes last with the folder: a removal cut
// short (a file still in use) leaves a folder that the next try still knows as the launcher's.
Result<void> remove_all_but_record(const platform::Folder& parent, const std::string& name) {
    auto failed = [](const std::error_code& error) {
        return fail(with_detail("Impossibile eliminare il gioco: {}", platform::error_text(error)));
    };
    auto game = parent.open_folder(name);
    if (!game) return failed(game.error());
    auto entries = game->list();
    if (!entries) return failed(entries.error());
    for (const std::string& entry : *entries) {
        if (platform::same_entry_name(entry, kRecordName)) continue;
        if (auto error = game->remove_tree(entry)) return failed(error);
    }
    return {};
}

// One listed folder; the list vouches that the launcher made it, the record that it is still a
// game of the launcher's.
Result<Outcome> remove_listed_folder(const fs::path& folder) {
    const std::string name = text::from_path(folder.filename());
    auto parent = platform::Folder::open(folder.parent_path());
    if (!parent) return Outcome::Gone;  // gone with its install folder, or out of reach
    switch (parent->entry(name).kind) {
        case platform::EntryKind::Missing:
            return Outcome::Gone;
        case platform::EntryKind::Folder:
            break;
        default:  // the launcher made a folder, not this
            return Outcome::Left;
    }
    if (read_install_record(folder, RecordParts::Summary)) {
        if (auto emptied = remove_all_but_record(*parent, name); !emptied)
            return fail(emptied.error());
        if (auto removed = remove_game_folder(folder.parent_path(), name); !removed)
            return fail(removed.error());
        return Outcome::Removed;
    }
    // No record of the launcher's: an install cut short before it wrote one, or a folder that has
    // become another program's. Only the downloads' folder, which the launcher alone makes, goes.
    {
        auto game = parent->open_folder(name);
        if (!game) return Outcome::Left;
        if (auto error = game->remove_tree("_chunks"))
            return fail(
                with_detail("Impossibile eliminare i download: {}", platform::error_text(error)));
    }                                                       // closed before its folder goes
    if (parent->remove_folder(name)) return Outcome::Left;  // not empty
    return Outcome::Removed;
}

// An install folder left empty goes too (never one that still holds anything).
void remove_if_empty(const fs::path& folder) {
    if (auto parent = platform::Folder::open(folder.parent_path()))
        (void)parent->remove_folder(text::from_path(folder.filename()));
}

}  // namespace

PlayerDataRemoval remove_player_data(const fs::path& local_data, const fs::path& roaming_data) {
    PlayerDataRemoval report;
    const fs::path list = game_folder_list_path(local_data);
    std::set<fs::path> install_folders;
    std::vector<fs::path> kept;
    for (const fs::path& folder : read_game_folder_list(list)) {
        auto outcome = remove_listed_folder(folder);
        if (!outcome) {
            report.failed.emplace_back(folder, outcome.error());
            kept.push_back(folder);
        } else if (*outcome == Outcome::Removed) {
            report.removed.push_back(folder);
            install_folders.insert(folder.parent_path());
        } else if (*outcome == Outcome::Left) {
            report.left.push_back(folder);
        }
    }
    for (const fs::path& folder : install_folders) remove_if_empty(folder);

    // Something still holds a game: the list keeps it for another try, and the data stays with it.
    if (!report.failed.empty()) {
        if (auto written = write_game_folder_list(list, kept); !written)
            report.failed.emplace_back(list, written.error());
        return report;
    }
    for (const fs::path& data : {local_data, roaming_data}) {
        if (auto error = platform::remove_tree(data / "Tandrel")) {
            report.failed.emplace_back(
                data / "Tandrel",
                with_detail("Impossibile eliminare i dati: {}", platform::error_text(error)));
        }
    }
    return report;
}

}  // namespace BraskLauncher::games
