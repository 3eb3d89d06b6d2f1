#pragma once

// Which publishers this launcher trusts, and what it has accepted from them. With no trusted key
// the launcher reads published documents as they are; with one or more, each document must come
// with a valid signature by one of them (service/PublisherSignature.h).

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/Runtime.h"
#include "net/HttpClient.h"
#include "service/PublisherSignature.h"

namespace BraskLauncher::trust {

// The keys built in (TANDREL_PUBLISHER_KEYS) and those of `publisher_keys` beside the program,
// read once.
const std::vector<signing::PublicKey>& trusted_keys();
inline bool enabled() {
    return !trusted_keys().empty();
}

// One key a line; '#' begins a comment; a line that is no key is left out (and logged).
std::vector<signing::PublicKey> parse_keys(std::string_view text);

// The highest version of each role this launcher has accepted from each service address, kept in
// `publications.json` in the program's data folder.
std::filesystem::path accepted_versions_file();

// Is `statement` no older than what was accepted from `service` for its role? `accept_version`
// also records it as accepted.
Result<void> check_version(const std::filesystem::path& file, std::string_view service,
                           const signing::Statement& statement);
Result<void> accept_version(const std::filesystem::path& file, std::string_view service,
                            const signing::Statement& statement);

// A document whose signature holds (no statement without trusted keys).
struct CheckedDocument {
    std::optional<signing::Statement> statement;
};

// A document just read from `address` in the role `role`: with trusted keys, its signature is
// read from the same address with ".sig" appended (within `timeout`) and checked, and its version
// must not be older than the one accepted before; the error says why the document is refused.
// Without trusted keys nothing is asked.
Task<Result<CheckedDocument>> check_document(http::Client client, std::string address,
                                             std::string_view document, std::string role,
                                             std::chrono::milliseconds timeout);

// The document passed every check of its own too: its version is the one to hold from now on.
Result<void> accept(const CheckedDocument& document);

}  // namespace BraskLauncher::trust
