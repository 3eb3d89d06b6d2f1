#include "service/PublisherTrust.h"

#include "core/BuildConfig.h"
#include "core/Diagnostics.h"
#include "core/StrictJson.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::trust {
namespace {

constexpr uint64_t kKeysFileLimit = 64 << 10;
constexpr std::string_view kUnusableKeys =
    "Il file publisher_keys non contiene chiavi utilizzabili o non e protetto: nessuna "
    "pubblicazione viene accettata.";

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\v\f") - first + 1);
}

// A key as an editor may have saved it: in quotes, or with spaces around.
std::string_view unquoted(std::string_view line) {
    line = trimmed(line);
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
    if (!text && text.error() == std::errc::no_such_file_or_directory) return trusted;
    if (!text) {
        log_note("publisher_keys cannot be trusted (" + text.error().message() +
                 "): every publication is refused");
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

const TrustedKeys& trusted_keys() {
    static const TrustedKeys trusted = [] {
        auto program = platform::executable_path();
        if (!program) return read_trusted_keys(config::kPublisherKeys, {});
        return read_trusted_keys(config::kPublisherKeys, program->parent_path() / "publisher_keys");
    }();
    return trusted;
}

Result<void> accept(const CheckedDocument& document) {
    if (!document.statement) return {};
    auto accepted = accept_version(accepted_versions_folder(), base_url(), *document.statement);
    if (!accepted) log_note("refused " + document.statement->role + ": " + accepted.error());
    return accepted;
}

Task<Result<CheckedDocument>> check_document(http::Client client, std::string address,
                                             std::string_view document, std::string role,
                                             std::chrono::milliseconds timeout,
                                             std::string_view invalid_text) {
    const TrustedKeys& trusted = trusted_keys();
    if (!trusted.unusable.empty()) co_return fail(trusted.unusable);
    if (trusted.keys.empty()) co_return CheckedDocument{};
    std::string signature_address = address + std::string(signing::kSignatureSuffix);
    http::Response response = co_await client.send(
        http::Request::get(std::move(signature_address), timeout, signing::kSignatureLimit));
    auto refused = [&](const std::string& why) {
        log_note("refused " + address + ": " + why);
        return fail(std::string(invalid_text));
    };
    if (response.outcome != http::Outcome::Complete || !response.status_ok()) {
        co_return refused("no signature");
    }
    auto statement = signing::verify(document, response.body, role, trusted.keys, now_seconds());
    if (!statement) co_return refused(statement.error());
    if (auto newer = check_version(accepted_versions_folder(), base_url(), *statement); !newer) {
        co_return refused(newer.error());
    }
    co_return CheckedDocument{std::move(*statement)};
}

}  // namespace BraskLauncher::trust
