/*
 * Fetches the record of the newest launcher and compares version numbers. fetch_launcher_version
 * hands fetch_published a callback that parses the text and, when the publisher signs, also
 * insists on a digest. parse_version and is_well_formed_version share version_pieces, which splits
 * at the dots and marks pieces that are no number: the first turns those into 0, the second
 * rejects the text. Since parse_version accepts anything, a text should pass
 * is_well_formed_version before its numbers are relied on.
 */
#include "service/LauncherVersion.h"

#include <limits>

#include "core/Diagnostics.h"
#include "core/Text.h"
#include "service/PublishedDocument.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::service {

// sha256 is left out, so whoever gets this JSON does not see the digest.
Json LauncherVersion::to_json() const {
    Json out = Json::object();
    out["version"] = version;
    out["downloadUrl"] = download_url;
    out["changelog"] = changelog;
    return out;
}

namespace {

constexpr std::string_view kUnreachable = "Server non raggiungibile.";
constexpr std::string_view kVersionInvalid = "Informazioni di versione non valide.";

using Kind = json::Shape::Kind;
const json::Shape kVersionShape{
    Kind::Record,
    {{"version", nullptr}, {"downloadUrl", nullptr}, {"changelog", nullptr}, {"sha256", nullptr}}};

}  // namespace

std::optional<LauncherVersion> parse_launcher_version(std::string_view body) {
    auto document = read_json_body(body, &kVersionShape);
    if (!document || !document->is_object()) return std::nullopt;
    using json::NullIs;
    json::ObjectReader r(*document);
    LauncherVersion v;
    v.version = r.text("version", NullIs::Invalid).value_or("");
    v.download_url = r.text("downloadUrl", NullIs::Invalid).value_or("");
    v.changelog = r.texts("changelog", NullIs::Invalid);
    v.sha256 = r.text("sha256", NullIs::Absent);  // null: published without a digest
    if (!r.ok()) return std::nullopt;
    // A SHA-256 is 32 bytes, so 64 hex digits. Both cases are accepted and kept as sent, so a
    // comparison with a computed digest has to allow for either.
    if (v.sha256 && (v.sha256->size() != 64 ||
                     v.sha256->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)) {
        return std::nullopt;
    }
    return v;
}

Task<Result<std::optional<LauncherVersion>>> fetch_launcher_version(
    net::http::Client client, const Publisher& publisher,
    std::function<bool(std::string_view)> allow_redirect) {
    auto address = publisher.address("/launcher_version.json");
    if (!address) co_return fail(std::string(kUnreachable));
    // Stays nullopt unless read_version runs, which is how a fetch that succeeds without a
    // document reaches the caller.
    std::optional<LauncherVersion> version;
    // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
    ReadPublished read_version = [&](std::string_view text) -> Result<void> {
        version = parse_launcher_version(text);
        if (!version) return fail(std::string(kVersionInvalid));
        // With trusted keys the record must name the package's digest, which then binds the
        // package.
        if (publisher.signs() && !version->sha256) {
            log_note("refused the launcher's version file: it names no SHA-256 of the package");
            return fail(std::string(kVersionInvalid));
        }
        return {};
    };
    PublishedDocument document{.address = std::move(*address),
                               .role = std::string(signing::kLauncherVersionRole),
                               .limit = kScriptAnswerLimit,
                               .timeout = kScriptTimeout,
                               .unreachable = kUnreachable,
                               .not_found = {},
                               .invalid = kVersionInvalid,
                               .allow_redirect = std::move(allow_redirect)};
    auto read = co_await fetch_published(std::move(client), publisher, std::move(document),
                                         std::move(read_version));
    if (!read) co_return fail(read.error());
    co_return version;
}

namespace {

// One piece of a version: white space around it is dropped, then an optional "+" and decimal
// digits that fit in 64 bits; anything else is no number.
std::optional<uint64_t> piece_value(std::string_view piece) {
    piece = text::trim_unicode(piece);
    // Only one sign is dropped, and nothing is trimmed after it: "+5" is 5, while "++5" and "+ 5"
    // are no numbers.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : piece) {
        // Tests for overflow before multiplying. With value 1844674407370955161 a digit 5 still
        // fits, giving the largest 64-bit number, but for 6 the bound falls to 1844674407370955160
        // and the piece is refused.
        if (c < '0' || c > '9' || value > (std::numeric_limits<uint64_t>::max() - (c - '0')) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// The pieces between the dots, after any leading "v".
std::vector<std::optional<uint64_t>> version_pieces(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    std::vector<std::optional<uint64_t>> pieces;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        // Without a further dot the count is npos, so substr takes the rest. There is always at
        // least one piece: an empty text gives one without a number, and "1." gives 1 and then one
        // without.
        pieces.push_back(
            piece_value(text.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos) return pieces;
        start = dot + 1;
    }
}

}  // namespace

std::vector<uint64_t> parse_version(std::string_view text) {
    std::vector<uint64_t> numbers;
    // "1.2-beta.3" gives {1, 0, 3}: the bad piece keeps its place, so later numbers do not shift.
    for (const auto& piece : version_pieces(text)) numbers.push_back(piece.value_or(0));
    return numbers;
}

bool is_well_formed_version(std::string_view text) {
    // piece_value would trim these ends itself, so they have to be caught here.
    if (text::trim_unicode(text).size() != text.size()) return false;
    for (const auto& piece : version_pieces(text)) {
        if (!piece) return false;
    }
    return true;
}

int compare_versions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        uint64_t x = i < a.size() ? a[i] : 0;
        // A missing piece counts as 0, so {1, 2} equals {1, 2, 0}; pieces compare as numbers, so
        // {1, 10} is above {1, 9}.
        uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace BraskLauncher::service
