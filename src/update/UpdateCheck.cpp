#include "update/UpdateCheck.h"

#include "core/BuildConfig.h"
#include "core/Diagnostics.h"
#include "net/Url.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::update {

namespace {

// A host the URL parser serialised as an IPv4 address (four decimal numbers) inside 127.0.0.0/8.
bool is_ipv4_loopback(std::string_view host) {
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3 && host.starts_with("127.");
}

}  // namespace

bool is_trusted_download_url(std::string_view address) {
    if (!address.starts_with("https://") && !address.starts_with("http://")) return false;
    auto url = net::url::parse(address);
    if (!url || !url->host) return false;
    if (url->scheme == "https") return true;
    const std::string& host = *url->host;
    return url->scheme == "http" &&
           (host == "localhost" || host == "[::1]" || is_ipv4_loopback(host));
}

Task<Result<std::optional<service::LauncherVersion>>> find_update(
    net::http::Client client, const service::Publisher& publisher) {
    // The record names the code that will replace this program: whoever can change it on the way
    // picks that code, so it must come over https (or from this machine) like the package itself.
    if (auto address = publisher.address("/launcher_version.json");
        address && !is_trusted_download_url(*address)) {
        log_note("no launcher update: the service is reached over plain http on another machine");
        co_return std::optional<service::LauncherVersion>{};
    }
    auto published = co_await service::fetch_launcher_version(std::move(client), publisher,
                                                              is_trusted_download_url);
    if (!published) co_return fail(published.error());
    if (!*published) co_return std::optional<service::LauncherVersion>{};
    const service::LauncherVersion& v = **published;
    // A version that cannot be read is never newer, whatever its pieces would count as.
    if (!service::is_well_formed_version(v.version) ||
        service::compare_versions(service::parse_version(v.version),
                                  service::parse_version(config::kVersion)) <= 0) {
        co_return std::optional<service::LauncherVersion>{};
    }
    if (!is_trusted_download_url(v.download_url))
        co_return std::optional<service::LauncherVersion>{};
    co_return std::move(*published);
}

}  // namespace BraskLauncher::update
