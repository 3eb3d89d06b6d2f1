/*
 * Works out which proxy and bypass list libcurl should get from the system's own settings. One
 * splitter cuts up both the server text and the bypass text; choose_proxy reduces the server
 * entries to one proxy URL for the scheme asked about, and proxy_for computes both answers once
 * and hands out references to them. A proxy variable in the environment turns this off.
 */
#include "net/Proxy.h"

#include <vector>

#include "core/Text.h"

namespace BraskLauncher::net::http {
namespace {

std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("; \t\r\n,", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) items.push_back(text.substr(start, end - start));
        // When end is text.size(), this puts start one past it, which ends the loop; empty
        // stretches between separators yield no item.
        start = end + 1;
    }
    return items;
}

std::string with_scheme(std::string_view server, std::string_view scheme) {
    if (server.find("://") != std::string_view::npos) return std::string(server);
    return std::string(scheme) + "://" + std::string(server);
}

// Loopback never goes through a proxy; then the bypass entries libcurl can follow ("<local>",
// names without a dot, and patterns with "*" inside have no libcurl form).
std::string no_proxy_list(std::string_view bypass) {
    std::string list = "localhost,127.0.0.1,::1";
    for (std::string_view entry : split_list(bypass)) {
        // "*.corp" becomes ".corp", a suffix form libcurl understands. This comes before the
        // search for '*', which would otherwise drop the entry.
        if (entry.starts_with("*.")) entry.remove_prefix(1);
        if (entry == "<local>" || entry.find('*') != std::string_view::npos) continue;
        (list += ',') += entry;
    }
    return list;
}

// HTTP_PROXY is left out because libcurl accepts that name only in lower case; an empty value
// counts as unset.
bool environment_names_proxy() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        auto value = platform::environment_variable(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

}  // namespace

std::optional<ProxyChoice> choose_proxy(const platform::SystemProxy& system, bool https) {
    std::optional<std::string> single, own, socks;
    for (std::string_view entry : split_list(system.servers)) {
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // An entry without '=' wins over per-scheme entries, even earlier ones:
            // "http=a:80;b:90" gives b:90.
            if (!single) single = with_scheme(entry, "http");
            continue;
        }
        const std::string_view scheme = entry.substr(0, equals);
        const std::string_view server = entry.substr(equals + 1);
        if (server.empty()) continue;
        if (text::equal_ignoring_ascii_case(scheme, https ? "https" : "http") && !own)
            own = with_scheme(server, "http");
        if (text::equal_ignoring_ascii_case(scheme, "socks") && !socks)
            socks = with_scheme(server, "socks4");
    }
    std::optional<std::string> chosen = single ? single : own ? own : socks;
    if (!chosen) return std::nullopt;
    return ProxyChoice{std::move(*chosen), no_proxy_list(system.bypass)};
}

const std::optional<ProxyChoice>& proxy_for(bool https) {
    // Function-local statics are set up once, thread-safely, so a later change of the system's
    // setting is not seen until a restart.
    static const std::optional<platform::SystemProxy> system =
        environment_names_proxy() ? std::nullopt : platform::system_proxy();
    static const std::optional<ProxyChoice> for_http =
        system ? choose_proxy(*system, false) : std::nullopt;
    static const std::optional<ProxyChoice> for_https =
        system ? choose_proxy(*system, true) : std::nullopt;
    return https ? for_https : for_http;
}

}  // namespace BraskLauncher::net::http
