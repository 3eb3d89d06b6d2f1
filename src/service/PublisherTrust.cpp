#include "service/PublisherTrust.h"

#include <mutex>

#include "core/BuildConfig.h"
#include "core/Diagnostics.h"
#include "core/StrictJson.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::trust {
namespace {

constexpr uint64_t kKeysFileLimit = 64 << 10;
constexpr uint64_t kStateLimit = 1 << 20;

// Only one writer of the accepted versions at a time in this process.
std::mutex g_state_mutex;

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::vector<signing::PublicKey> parse_keys(std::string_view text) {
    std::vector<signing::PublicKey> keys;
    while (!text.empty()) {
        size_t end = text.find_first_of("\n;");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (auto key = signing::parse_public_key(line)) {
            keys.push_back(std::move(*key));
        } else {
            log_note("a trusted key line that is no key was left out");
        }
    }
    return keys;
}

const std::vector<signing::PublicKey>& trusted_keys() {
    static const std::vector<signing::PublicKey> keys = [] {
        auto all = parse_keys(config::kPublisherKeys);
        if (auto program = platform::executable_path()) {
            auto text =
                platform::read_file(program->parent_path() / "publisher_keys", kKeysFileLimit);
            if (text) {
                auto more = parse_keys(*text);
                all.insert(all.end(), more.begin(), more.end());
            }
        }
        return all;
    }();
    return keys;
}

std::filesystem::path accepted_versions_file() {
    return platform::data_dir().value_or(".") / "Tandrel" / "publications.json";
}

namespace {

Result<void> compare_version(const std::filesystem::path& file, std::string_view service,
                             const signing::Statement& statement, bool record) {
    std::lock_guard lock(g_state_mutex);
    // A missing or damaged record starts again empty: it only ever holds lower bounds.
    Json state = Json::object();
    if (auto bytes = platform::read_file(file, kStateLimit)) {
        auto parsed = json::parse_strict(*bytes, json::Bom::Forbidden);
        if (parsed && parsed->is_object()) state = std::move(*parsed);
    }
    Json& roles = state[std::string(service)];
    if (!roles.is_object()) roles = Json::object();
    Json& seen = roles[statement.role];
    uint64_t highest = seen.is_number_unsigned() ? seen.get<uint64_t>() : 0;
    if (statement.version < highest) {
        return fail("version " + std::to_string(statement.version) + " of " + statement.role +
                    " is older than version " + std::to_string(highest) + ", accepted before");
    }
    if (statement.version == highest || !record) return {};
    seen = statement.version;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (auto written =
            platform::replace_file(file, json::pretty(state), platform::FileAccess::Shared)) {
        return fail("the accepted versions could not be kept: " + written.message());
    }
    return {};
}

}  // namespace

Result<void> check_version(const std::filesystem::path& file, std::string_view service,
                           const signing::Statement& statement) {
    return compare_version(file, service, statement, false);
}

Result<void> accept_version(const std::filesystem::path& file, std::string_view service,
                            const signing::Statement& statement) {
    return compare_version(file, service, statement, true);
}

Result<void> accept(const CheckedDocument& document) {
    if (!document.statement) return {};
    auto accepted = accept_version(accepted_versions_file(), base_url(), *document.statement);
    if (!accepted) log_note("refused " + document.statement->role + ": " + accepted.error());
    return accepted;
}

Task<Result<CheckedDocument>> check_document(http::Client client, std::string address,
                                             std::string_view document, std::string role,
                                             std::chrono::milliseconds timeout) {
    const auto& keys = trusted_keys();
    if (keys.empty()) co_return CheckedDocument{};
    std::string signature_address = address + std::string(signing::kSignatureSuffix);
    http::Response response = co_await client.send(
        http::Request::get(std::move(signature_address), timeout, signing::kSignatureLimit));
    auto refused = [&](const std::string& why) {
        log_note("refused " + address + ": " + why);
        return fail(why);
    };
    if (response.outcome != http::Outcome::Complete || !response.status_ok()) {
        co_return refused("no signature");
    }
    auto statement = signing::verify(document, response.body, role, keys, now_seconds());
    if (!statement) co_return refused(statement.error());
    if (auto newer = check_version(accepted_versions_file(), base_url(), *statement); !newer) {
        co_return refused(newer.error());
    }
    co_return CheckedDocument{std::move(*statement)};
}

}  // namespace BraskLauncher::trust
