#pragma once

// The highest version of each signed role this launcher has accepted from each service address,
// so that an older publication served again is refused (a rollback to a vulnerable one). Each
// address and role has an entry of its own, one small file in `publications/` of the program's
// data folder, replaced whole when a newer version is accepted: no entry grows with the others,
// and writing one never rewrites the rest. An entry that is there but cannot be read refuses
// every document of its role rather than forgetting what it held.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/Result.h"
#include "service/PublisherSignature.h"

namespace BraskLauncher::service::trust {

// `publications/` in the program's data folder.
std::filesystem::path accepted_versions_folder();

// The highest version accepted from `service` for `role` (0 when none was). Launchers before the
// entries kept every address in one `publications.json` beside the folder; what it holds still
// counts.
Result<uint64_t> accepted_version(const std::filesystem::path& folder, std::string_view service,
                                  std::string_view role);

// Is `statement` no older than what was accepted from `service` for its role? `accept_version`
// also records it as accepted.
Result<void> check_version(const std::filesystem::path& folder, std::string_view service,
                           const signing::Statement& statement);
Result<void> accept_version(const std::filesystem::path& folder, std::string_view service,
                            const signing::Statement& statement);

}  // namespace BraskLauncher::service::trust
