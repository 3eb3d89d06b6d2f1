#pragma once

// The proxy a request takes when the environment names none (libcurl reads http_proxy,
// https_proxy, all_proxy and no_proxy itself): the one the system keeps for the user's programs,
// chosen for the address's scheme, as browsers on that system would choose it.

#include <optional>
#include <string>

#include "platform/Environment.h"

namespace BraskLauncher::net::http {

struct ProxyChoice {
    std::string proxy;     // for CURLOPT_PROXY, with its scheme ("http://host:port")
    std::string no_proxy;  // for CURLOPT_NOPROXY: loopback always, then the system's bypass list
};

// The system's setting applied to a request: a single server serves every scheme; a list per
// scheme ("http=a:80;https=b:443;socks=c:1080") gives the scheme's own, else its SOCKS server,
// else none (the request goes direct).
std::optional<ProxyChoice> choose_proxy(const platform::SystemProxy& system, bool https);

// The choice for this process's requests: none when the environment names a proxy, else the
// system's, read once.
const std::optional<ProxyChoice>& proxy_for(bool https);

}  // namespace BraskLauncher::net::http
