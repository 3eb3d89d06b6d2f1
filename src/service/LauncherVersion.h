#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/Runtime.h"
#include "core/StrictJson.h"
#include "net/HttpClient.h"
#include "service/Publisher.h"

namespace BraskLauncher::service {

// The published newest launcher, "/launcher_version.json".
struct LauncherVersion {
    std::string version;
    std::string download_url;
    std::vector<std::string> changelog;
    // The update package's SHA-256, when the publisher gives it: checked before anything changes.
    std::optional<std::string> sha256;

    Json to_json() const;  // version, downloadUrl, changelog
};

std::optional<LauncherVersion> parse_launcher_version(std::string_view body);

// nullopt: the service has no file (status outside 200-299), or it sent the request on to an
// address `allow_redirect` refuses; else the record or an error text.
Task<Result<std::optional<LauncherVersion>>> fetch_launcher_version(
    net::http::Client client, const Publisher& publisher,
    std::function<bool(std::string_view)> allow_redirect = {});

// "v2.1" -> {2, 1}; pieces that are not plain numbers count as 0. Never fails.
std::vector<uint64_t> parse_version(std::string_view text);

// Every piece is a plain number (white space inside the text around a dot allowed), with no
// white space before or after the whole text: only such a version can be newer than ours.
bool is_well_formed_version(std::string_view text);

// Compares two versions, the shorter extended with zeros: <0, 0 or >0.
int compare_versions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

}  // namespace BraskLauncher::service
