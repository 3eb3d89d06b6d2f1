/*
 * Gathers the trusted publisher keys from the build's list and from an optional keys file, both
 * read by parse_keys(). A missing file leaves the built-in keys alone, while one that is present
 * but unusable also sets `unusable`, which makes Publisher::signs() true even without a key.
 */
#include "service/PublisherTrust.h"

#include "core/Diagnostics.h"
#include "platform/Files.h"

namespace BraskLauncher::service::trust {
namespace {

constexpr uint64_t kKeysFileLimit = 64 << 10;
constexpr std::string_view kUnusableKeys =
    "Il file publisher_keys non contiene chiavi utilizzabili o non e protetto: nessuna "
    "pubblicazione viene accettata.";

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\v\f") - first + 1);
}

// A key as an editor may have saved it: in quotes, or with spaces around.
std::string_view unquoted(std::string_view line) {
    line = trimmed(line);
    // Two characters at least, so that a lone quote is not taken as its own closing one.
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') &&
        line.back() == line.front()) {
        line = trimmed(line.substr(1, line.size() - 2));
    }
    return line;
}

}  // namespace

std::vector<signing::PublicKey> parse_keys(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<signing::PublicKey> keys;
    while (!text.empty()) {
        // Neither separator nor '#' occurs in base64, so no key is cut in two. The '\r' of a CR LF
        // stays on the line and is trimmed by unquoted().
        size_t end = text.find_first_of("\n;");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = unquoted(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        if (auto key = signing::parse_public_key(line)) {
            keys.push_back(std::move(*key));
        } else {
            log_note("a trusted key line that is no key was left out");
        }
    }
    return keys;
}

TrustedKeys read_trusted_keys(std::string_view built_in, const std::filesystem::path& keys_file) {
    TrustedKeys trusted{parse_keys(built_in), {}};
    auto text = platform::read_protected_file(keys_file, kKeysFileLimit);
    // Only a missing file is harmless; any other error must refuse publications, or a damaged file
    // would silently turn signing off.
    if (!text && text.error() == std::errc::no_such_file_or_directory) return trusted;
    if (!text) {
        log_note("publisher_keys cannot be trusted (" + text.error().message() +
                 "): every publication is refused");
        // The built-in keys stay in `keys`, so a reader of TrustedKeys must look at `unusable` as
        // well.
        trusted.unusable = kUnusableKeys;
        return trusted;
    }
    auto more = parse_keys(*text);
    if (more.empty()) {
        log_note("publisher_keys holds no key: every publication is refused");
        trusted.unusable = kUnusableKeys;
    }
    trusted.keys.insert(trusted.keys.end(), more.begin(), more.end());
    return trusted;
}

}  // namespace BraskLauncher::service::trust
