#pragma once

#include <filesystem>
#include <vector>

#include "service/Catalogue.h"

namespace BraskLauncher::app {

// The catalogue of the last successful listing, kept on disk so that installed games can be shown
// with their names and pictures while the service cannot be reached. It holds the entries as the
// listing gave them (those that passed the catalogue's checks), as a catalogue document.

// `catalogue.json` in the folder Tandrel under the local application-data folder.
std::filesystem::path offline_catalogue_path();

// Replaces the kept catalogue (written whole under a temporary name, then renamed). A failure is
// only noted: the listing itself succeeded.
void keep_offline_catalogue(const std::vector<service::Game>& games);

// The kept catalogue; empty when there is none or it is damaged.
std::vector<service::Game> read_offline_catalogue();

}  // namespace BraskLauncher::app
