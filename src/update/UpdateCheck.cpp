#include "update/UpdateCheck.h"

#include "api/Url.h"
#include "app/BuildConfig.h"

namespace BraskLauncher {

bool is_trusted_download_url(std::string_view address) {
    if (!address.starts_with("https://") && !address.starts_with("http://")) return false;
    auto url = url::parse(address);
    if (!url || !url->host) return false;
    if (url->scheme == "https") return true;
    const std::string& host = *url->host;
    return url->scheme == "http" && (host == "localhost" || host == "[::1]" || host.starts_with("127."));
}

Task<Result<std::optional<LauncherVersion>>> find_update(http::Client client) {
    auto published = co_await fetch_launcher_version(std::move(client));
    if (!published) co_return fail(published.error());
    if (!*published) co_return std::optional<LauncherVersion>{};
    const LauncherVersion& v = **published;
    if (compare_versions(parse_version(v.version), parse_version(config::kVersion)) <= 0) {
        co_return std::optional<LauncherVersion>{};
    }
    if (!is_trusted_download_url(v.download_url)) co_return std::optional<LauncherVersion>{};
    co_return std::move(*published);
}

Task<Result<Json>> check_launcher_update(AppState& state, Json) {
    auto update = co_await find_update(state.client);
    if (!update) co_return fail(update.error());
    if (!*update) co_return Json(nullptr);
    co_return (*update)->to_json();
}

}  // namespace BraskLauncher
