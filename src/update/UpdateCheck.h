#pragma once

#include <optional>

#include "net/HttpClient.h"
#include "service/LauncherVersion.h"

namespace BraskLauncher::update {

// Only these addresses may deliver the code that replaces the launcher: https, or plain http to
// this machine (the IP addresses 127.0.0.0/8 and ::1, or the name localhost). Applied to the
// published address and to every redirect.
bool is_trusted_download_url(std::string_view address);

// The published launcher when it is newer than this one and its address can be trusted.
Task<Result<std::optional<service::LauncherVersion>>> find_update(
    net::http::Client client, const service::Publisher& publisher);

}  // namespace BraskLauncher::update
