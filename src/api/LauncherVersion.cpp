/*
 * Reads the service's launcher_version.json into a LauncherVersion and puts version strings in
 * order. fetch_launcher_version downloads the document and hands its body to
 * parse_launcher_version. parse_version and compare_versions need no request: the first splits a
 * string into numbers, the second compares two such lists.
 */
#include "api/LauncherVersion.h"

#include <limits>

#include "api/ServiceClient.h"
#include "core/Text.h"

namespace BraskLauncher {

Json LauncherVersion::to_json() const {
    Json out = Json::object();
    out["version"] = version;
    out["downloadUrl"] = download_url;
    out["changelog"] = changelog;
    return out;
}

std::optional<LauncherVersion> parse_launcher_version(std::string_view body) {
    auto document = read_json_body(body);
    if (!document || !document->is_object()) return std::nullopt;
    using json::NullIs;
    json::ObjectReader r(*document);
    LauncherVersion v;
    v.version = r.text("version", NullIs::Invalid).value_or("");
    v.download_url = r.text("downloadUrl", NullIs::Invalid).value_or("");
    v.changelog = r.texts("changelog", NullIs::Invalid);
    v.sha256 = r.text("sha256", NullIs::Invalid);
    if (!r.ok()) return std::nullopt;
    // The digest may be missing, but one that is given must be 64 hexadecimal digits, or the whole
    // document is rejected.
    if (v.sha256 && (v.sha256->size() != 64 ||
                     v.sha256->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)) {
        return std::nullopt;
    }
    return v;
}

Task<Result<std::optional<LauncherVersion>>> fetch_launcher_version(http::Client client) {
    auto address = service_address("/launcher_version.json");
    if (!address) co_return fail("Server non raggiungibile.");
    http::Response response = co_await client.send(
        http::Request::get(std::move(*address), kScriptTimeout, kScriptAnswerLimit));
    if (response.outcome == http::Outcome::NoAnswer) co_return fail("Server non raggiungibile.");
    // A refused status is a success holding an empty optional, which callers can tell from an
    // unreachable server. It is tested before completeness, so a cut-off error page also ends
    // here.
    if (!response.status_ok()) co_return std::optional<LauncherVersion>{};
    auto version = response.outcome == http::Outcome::Complete
                       ? parse_launcher_version(response.body)
                       : std::nullopt;
    if (!version) co_return fail("Informazioni di versione non valide.");
    co_return std::optional(std::move(*version));
}

std::vector<uint64_t> parse_version(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    std::vector<uint64_t> numbers;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view piece = text::trim_unicode(
            text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (piece.starts_with('+')) piece.remove_prefix(1);
        uint64_t value = 0;
        bool valid = !piece.empty();
        for (char c : piece) {
            // The limit is tested before the multiplication, so value * 10 plus the digit cannot
            // wrap round 64 bits.
            if (c < '0' || c > '9' ||
                value > (std::numeric_limits<uint64_t>::max() - (c - '0')) / 10) {
                valid = false;
                break;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        // A piece that is empty, too large or not all digits counts as 0 but keeps its place:
        // v1.4-beta.2 gives 1, 0, 2.
        numbers.push_back(valid ? value : 0);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return numbers;
}

// Missing trailing numbers count as 0, so 1.2 equals 1.2.0; 1.10 is above 1.9 because numbers are
// compared, not text.
int compare_versions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        uint64_t x = i < a.size() ? a[i] : 0;
        uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace BraskLauncher
