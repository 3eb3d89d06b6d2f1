#include "app/commands/DesktopCommands.h"

#include "app/DownloadLimit.h"
#include "app/InstallFolder.h"
#include "core/BuildConfig.h"
#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::app::commands {

Result<Json> app_info(AppState& state, const Json&) {
    Json info = Json::object();
    info["name"] = config::kProductName;
    info["version"] = config::kVersion;
    info["installDir"] = text::from_path(install_folder(state));
    info["baseUrl"] = state.publisher->base_url();
    // Beyond the four fields: whether the launcher can replace itself, for the update banner.
    info["selfUpdate"] = config::kSelfUpdate;
    info["downloadLimitKib"] = download_limit_kib(state);
    return info;
}

Result<Json> set_download_limit(AppState& state, const Json& args) {
    // A number, so not among the table's text arguments.
    if (!args.is_object() || !args.contains("kibPerSecond"))
        return fail("Argomento mancante: kibPerSecond.");
    const Json& value = args.at("kibPerSecond");
    if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<int64_t>() < 0))
        return fail("Limite di download non valido.");
    const auto kib = value.get<uint64_t>();
    if (kib > kMaxDownloadLimitKib) return fail("Limite di download non valido.");
    if (auto saved = BraskLauncher::app::set_download_limit(state, kib); !saved)
        return fail(saved.error());
    return Json(nullptr);
}

Result<Json> open_install_dir(AppState& state, const Json&) {
    auto folder = install_folder(state);
    if (folder.empty()) folder = ".";  // an install folder stored as "" is the current folder
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(platform::error_text(error));
    if (auto started = platform::open_folder(folder)) {
        return fail(platform::error_text(started));
    }
    return Json(nullptr);
}

Result<Json> open_url(AppState&, const Json& args) {
    const std::string& url = args.at("url").get_ref<const std::string&>();
    // Only web addresses: anything else could make the desktop opener run a program or a file.
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        return fail("Indirizzo non valido.");
    }
    if (auto started = platform::open_address(url)) {
        return fail(with_detail("Impossibile aprire: {}", platform::error_text(started)));
    }
    return Json(nullptr);
}

Result<Json> set_install_dir(AppState& state, const Json& args) {
    auto stored = choose_install_folder(state, args.at("path").get_ref<const std::string&>());
    if (!stored) return fail(stored.error());
    return Json(*stored);
}

}  // namespace BraskLauncher::app::commands
