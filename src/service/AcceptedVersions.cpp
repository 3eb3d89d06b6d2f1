/*
 * Refuses a signed statement whose version is lower than the highest one already accepted for the
 * same service address and role. Both check_version and accept_version go through compare, which
 * asks accepted_version for the highest number and, when recording, replaces the entry file.
 * accepted_version takes the larger of that entry and the older shared file, and fails if either
 * is there but unreadable. A missing file counts as 0, so a first statement passes with whatever
 * number it has.
 */
#include "service/AcceptedVersions.h"

#include <algorithm>
#include <mutex>

#include "core/StrictJson.h"
#include "core/Text.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace BraskLauncher::service::trust {
namespace fs = std::filesystem;

namespace {

// An entry holds one address, one role and one number; a role and an address are each bounded
// by the signature's own size.
constexpr uint64_t kEntryLimit = 16 << 10;
// The one file of earlier launchers: they read up to 1 MiB of it and wrote it again with one
// entry more, so it never grew much past that.
constexpr uint64_t kLegacyLimit = 2 << 20;

// Only one writer of the entries at a time in this process.
std::mutex g_mutex;

// The entry's file name: a digest of the address and the role, whatever characters they hold.
fs::path entry_path(const fs::path& folder, std::string_view service, std::string_view role) {
    Digest digest(HashKind::Sha256);
    digest.update(service);
    // The newline keeps the two parts apart: without it "ab" with "c" would digest the same as "a"
    // with "bc".
    digest.update(std::string_view("\n", 1));
    digest.update(role);
    // 32 hex digits are half of a SHA-256; read_entry compares the address and role stored inside,
    // so a file of the same name written for another pair is refused.
    return folder / (digest.hex().substr(0, 32) + ".json");
}

bool missing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}

Result<uint64_t> read_entry(const fs::path& file, std::string_view service, std::string_view role) {
    auto bytes = platform::read_file(file, kEntryLimit);
    if (!bytes && missing(bytes.error())) return uint64_t{0};
    auto unreadable = [&](const std::string& why) -> Result<uint64_t> {
        return fail("the accepted version of " + std::string(role) + " in " +
                    text::from_path(file) + " cannot be read (" + why + "): refused");
    };
    if (!bytes) return unreadable(bytes.error().message());
    auto entry = json::parse_strict(*bytes, json::Bom::Forbidden);
    auto names = [&](const char* key, std::string_view value) {
        auto it = entry->find(key);
        return it != entry->end() && it->is_string() && it->get_ref<const std::string&>() == value;
    };
    // The order matters: names dereferences entry, so it may run only after the checks that entry
    // was parsed and is an object. Exactly three keys are accepted, and a negative or fractional
    // version is refused.
    if (!entry || !entry->is_object() || entry->size() != 3 || !entry->contains("version") ||
        !(*entry)["version"].is_number_unsigned() || !names("service", service) ||
        !names("role", role)) {
        return unreadable("not an entry of this address and role");
    }
    return (*entry)["version"].get<uint64_t>();
}

// The old file nests role numbers in one object per address. An address or role it does not list
// gives 0, while a value of the wrong type refuses.
Result<uint64_t> read_legacy(const fs::path& file, std::string_view service,
                             std::string_view role) {
    auto bytes = platform::read_file(file, kLegacyLimit);
    if (!bytes && missing(bytes.error())) return uint64_t{0};
    auto unreadable = [&](const std::string& why) -> Result<uint64_t> {
        return fail(text::from_path(file) + " cannot be read (" + why + "): refused");
    };
    if (!bytes) return unreadable(bytes.error().message());
    auto state = json::parse_strict(*bytes, json::Bom::Forbidden);
    if (!state || !state->is_object()) return unreadable("damaged");
    auto roles = state->find(std::string(service));
    if (roles == state->end()) return uint64_t{0};
    if (!roles->is_object()) return unreadable("damaged");
    auto seen = roles->find(std::string(role));
    if (seen == roles->end()) return uint64_t{0};
    if (!seen->is_number_unsigned()) return unreadable("damaged");
    return seen->get<uint64_t>();
}

Result<void> compare(const fs::path& folder, std::string_view service,
                     const signing::Statement& statement, bool record) {
    // Held from the read to the write: otherwise two accepts could both read 4, and the one
    // writing 5 could land after the one writing 6. accepted_version must not take this lock
    // itself, as one thread cannot lock a std::mutex twice.
    std::lock_guard lock(g_mutex);
    auto highest = accepted_version(folder, service, statement.role);
    if (!highest) return fail(highest.error());
    if (statement.version < *highest) {
        return fail("version " + std::to_string(statement.version) + " of " + statement.role +
                    " is older than version " + std::to_string(*highest) + ", accepted before");
    }
    // With 5 accepted, 4 has failed above, 5 passes without a write, and 6 is written only when
    // record is set.
    if (statement.version == *highest || !record) return {};
    Json entry = Json::object();
    entry["service"] = service;
    entry["role"] = statement.role;
    entry["version"] = statement.version;
    std::error_code error;
    fs::create_directories(folder, error);
    if (auto written = platform::replace_file(entry_path(folder, service, statement.role),
                                              json::pretty(entry), platform::FileAccess::Shared)) {
        return fail("the accepted version could not be kept: " + written.message());
    }
    return {};
}

}  // namespace

fs::path accepted_versions_folder() {
    return platform::data_dir().value_or(".") / "Tandrel" / "publications";
}

Result<uint64_t> accepted_version(const fs::path& folder, std::string_view service,
                                  std::string_view role) {
    auto entry = read_entry(entry_path(folder, service, role), service, role);
    if (!entry) return entry;
    auto legacy = read_legacy(folder.parent_path() / "publications.json", service, role);
    if (!legacy) return legacy;
    // An entry of 5 and an old record of 7 give 7, so the old file keeps its effect until an entry
    // passes it.
    return std::max(*entry, *legacy);
}

Result<void> check_version(const fs::path& folder, std::string_view service,
                           const signing::Statement& statement) {
    return compare(folder, service, statement, false);
}

Result<void> accept_version(const fs::path& folder, std::string_view service,
                            const signing::Statement& statement) {
    return compare(folder, service, statement, true);
}

}  // namespace BraskLauncher::service::trust
