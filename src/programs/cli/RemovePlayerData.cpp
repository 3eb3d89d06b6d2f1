/*
 * Picks the two data folders, hands them to games::remove_player_data and reports the outcome:
 * failures line by line on stderr, then one JSON line on stdout. The status is 2 for wrong usage,
 * 1 for unknown folders or a failed removal, otherwise 0.
 */
#include "RemovePlayerData.h"

#include <iostream>

#include "core/StrictJson.h"
#include "core/Text.h"
#include "games/PlayerDataRemoval.h"
#include "platform/Paths.h"

namespace BraskLauncher {
namespace {

Json texts(const std::vector<std::filesystem::path>& folders) {
    Json list = Json::array();
    for (const auto& folder : folders) list.push_back(text::from_path(folder));
    return list;
}

}  // namespace

int run_remove_player_data(const std::vector<std::string>& arguments) {
    std::optional<std::filesystem::path> local, roaming;
    // The program and command names count too: 2 means no folders were given, 4 means both; a lone
    // folder makes 3 and is refused.
    if (arguments.size() == 2) {
        local = platform::data_dir();
        roaming = platform::config_dir();
    } else if (arguments.size() == 4 && platform::is_absolute_folder_text(arguments[2]) &&
               platform::is_absolute_folder_text(arguments[3])) {
        local = text::to_path(arguments[2]);
        roaming = text::to_path(arguments[3]);
    } else {
        std::cerr << "tandrel-cli: uso: tandrel-cli " << kRemovePlayerData
                  << " [DATI-LOCALI DATI-UTENTE] (due percorsi completi)\n";
        return 2;
    }
    // Nothing is removed unless both folders are known; the dereferences below rely on this.
    if (!local || !roaming) {
        std::cerr << "Cartelle dei dati dell'utente sconosciute." << std::endl;
        return 1;
    }
    const games::PlayerDataRemoval report = games::remove_player_data(*local, *roaming);
    for (const auto& [folder, why] : report.failed)
        std::cerr << text::from_path(folder) << ": " << why << '\n';
    std::cout << json::one_line(
                     Json{{"removed", texts(report.removed)}, {"left", texts(report.left)}})
              << std::endl;
    return report.failed.empty() ? 0 : 1;
}

}  // namespace BraskLauncher
