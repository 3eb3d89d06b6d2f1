#include "app/Settings.h"

#include "core/StrictJson.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace BraskLauncher::app {
namespace {

constexpr std::string_view kSaveFailed = "Impossibile salvare le impostazioni: {}";

Json optional_text(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::filesystem::path settings_file_path() {
    return platform::config_dir().value_or(".") / "Tandrel" / "settings.json";
}

Settings parse_settings(std::string_view bytes) {
    // Only the three fields may not repeat; any other key is skipped, whatever it holds.
    auto document = json::parse_strict(bytes, json::Bom::Forbidden,
                                       {.unique_keys = {"install_dir", "username", "token"}});
    if (!document || !document->is_object()) return {};
    using json::NullIs;
    json::ObjectReader r(*document);
    auto install_dir = r.text("install_dir", NullIs::Absent);
    // A folder with a NUL in it cannot be used (it was never stored by the launcher itself).
    if (install_dir && install_dir->find('\0') != std::string::npos) install_dir.reset();
    Settings settings{std::move(install_dir), r.text("username", NullIs::Absent),
                      r.text("token", NullIs::Absent), std::nullopt};
    if (!r.ok()) return {};
    // The limit is read apart: a bad value loses the limit alone, never the session.
    json::ObjectReader limit(*document);
    auto kib = limit.uint64("download_limit_kib", NullIs::Absent);
    if (limit.ok() && kib && *kib > 0 && *kib <= kMaxDownloadLimitKib)
        settings.download_limit_kib = kib;
    return settings;
}

std::string format_settings(const Settings& settings) {
    Json document = Json::object();
    document["install_dir"] = optional_text(settings.install_dir);
    document["username"] = optional_text(settings.username);
    document["token"] = optional_text(settings.token);
    if (settings.download_limit_kib.value_or(0) > 0)
        document["download_limit_kib"] = *settings.download_limit_kib;
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

Settings load_settings() {
    // A settings file is a few hundred bytes; anything unreadable or absurd gives empty settings.
    auto bytes = platform::read_file(settings_file_path(), 1 << 20);
    if (!bytes) return {};
    return parse_settings(*bytes);
}

Result<void> save_settings(const Settings& settings) {
    auto path = settings_file_path();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (!error) {
        // The file holds the session token: only its owner may read it.
        error = platform::replace_file(path, format_settings(settings),
                                       platform::FileAccess::OwnerOnly);
    }
    if (error) return fail(with_detail(kSaveFailed, platform::error_text(error)));
    return {};
}

}  // namespace BraskLauncher::app
