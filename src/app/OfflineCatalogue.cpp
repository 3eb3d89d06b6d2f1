/*
 * Writes the game listing to disk as JSON and reads it back as games. Both ways go through
 * offline_catalogue_path, and parse_catalogue has to accept what to_json writes, so the two forms
 * must change together. Neither way passes a failure on: writing notes it, reading gives an empty
 * list.
 */
#include "app/OfflineCatalogue.h"

#include "core/Diagnostics.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace BraskLauncher::app {
namespace {

// A catalogue as large as the reader accepts from the service.
constexpr uint64_t kKeptLimit = 256ull << 20;

}  // namespace

std::filesystem::path offline_catalogue_path() {
    // Without a data folder the path starts at the current directory.
    return platform::data_dir().value_or(".") / "Tandrel" / "catalogue.json";
}

void keep_offline_catalogue(const std::vector<service::Game>& games) {
    Json list = Json::array();
    for (const service::Game& game : games) list.push_back(service::to_json(game));
    const auto path = offline_catalogue_path();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (!error) error = platform::replace_file(path, list.dump(), platform::FileAccess::Shared);
    if (error) log_note("the catalogue was not kept: " + platform::error_text(error));
}

std::vector<service::Game> read_offline_catalogue() {
    auto bytes = platform::read_file(offline_catalogue_path(), kKeptLimit);
    if (!bytes) return {};
    return service::parse_catalogue(*bytes).value_or(std::vector<service::Game>{});
}

}  // namespace BraskLauncher::app
