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
#include "service/AcceptedVersions.h"
#include "service/PublisherSignature.h"

namespace BraskLauncher::trust {

// The keys this launcher trusts: those built in (TANDREL_PUBLISHER_KEYS) and those of
// `publisher_keys` beside the program.
struct TrustedKeys {
    std::vector<signing::PublicKey> keys;
    // Set when `publisher_keys` is there but yields no key that may be trusted: it cannot be
    // read, is not a file of its own, another account could change it, or no line of it is a
    // key. Then every publication is refused with this text, rather than read unsigned.
    std::string unusable;
};

// Reads the keys from the build's list and from `keys_file` (which may be missing).
TrustedKeys read_trusted_keys(std::string_view built_in, const std::filesystem::path& keys_file);

// The program's keys, read once.
const TrustedKeys& trusted_keys();
inline bool enabled() {
    const TrustedKeys& trusted = trusted_keys();
    return !trusted.keys.empty() || !trusted.unusable.empty();
}

// One key a line, as editors write them: a byte order mark, CR LF line ends, spaces and quotes
// around a key and a missing "=" are all accepted; '#' begins a comment; ';' also separates keys
// (the build's list). A line that is no key is left out (and logged).
std::vector<signing::PublicKey> parse_keys(std::string_view text);

// A document whose signature holds (no statement without trusted keys).
struct CheckedDocument {
    std::optional<signing::Statement> statement;
};

// A document just read from `address` in the role `role`: with trusted keys, its signature is
// read from the same address with ".sig" appended (within `timeout`) and checked, and its version
// must not be older than the one accepted before. A refused document's error is `invalid_text`
// (the reason goes to the log), or the text of unusable keys. Without trusted keys nothing is
// asked.
Task<Result<CheckedDocument>> check_document(http::Client client, std::string address,
                                             std::string_view document, std::string role,
                                             std::chrono::milliseconds timeout,
                                             std::string_view invalid_text);

// The document passed every check of its own too: its version is the one to hold from now on.
Result<void> accept(const CheckedDocument& document);

}  // namespace BraskLauncher::trust
