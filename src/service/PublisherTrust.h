#pragma once

// Which publishers this launcher trusts. With no trusted key the launcher reads published
// documents as they are; with one or more, each document must come with a valid signature by one
// of them (service/PublisherSignature.h, service/PublishedDocument.h).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublisherSignature.h"

namespace BraskLauncher::service::trust {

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

// One key a line, as editors write them: a byte order mark, CR LF line ends, spaces and quotes
// around a key and a missing "=" are all accepted; '#' begins a comment; ';' also separates keys
// (the build's list). A line that is no key is left out (and logged).
std::vector<signing::PublicKey> parse_keys(std::string_view text);

}  // namespace BraskLauncher::service::trust
