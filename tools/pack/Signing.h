#pragma once

// The publisher's key and the signatures tandrel-pack writes beside the documents it publishes.

#include <filesystem>
#include <optional>
#include <string>

#include "Pack.h"
#include "service/PublisherSignature.h"

namespace BraskLauncher::pack {

// Writes DIR/publisher.key (the secret key, readable by its owner only) and DIR/publisher.pub
// (the public key, one line). Never replaces a key: an existing one is refused.
std::expected<service::signing::PublicKey, Refusal> make_key(const std::filesystem::path& folder);

// The secret key of a publisher.key file; a refusal when it cannot be read or is not one.
std::expected<service::signing::SecretKey, Refusal> read_key(const std::filesystem::path& file);

// Signs the document at `document` in `role` into `document` + ".sig": its version is one more
// than that of the signature it replaces (when that one has the same role), 1 otherwise, and it
// expires `expires_days` whole days from now. The signature replaced must be one made with `key`
// or `previous_key` (while changing keys); anything else there, or a version that cannot grow,
// is refused.
Result<void> sign_beside(const std::filesystem::path& document, std::string role,
                         const service::signing::SecretKey& key, int expires_days,
                         const std::optional<service::signing::PublicKey>& previous_key = {});

// Whether the document at `document` can be signed in `role` (see sign_beside): asked before a
// publication writes anything, so that a refusal leaves the published files as they were.
Result<void> check_signable(const std::filesystem::path& document, std::string_view role,
                            const service::signing::SecretKey& key,
                            const std::optional<service::signing::PublicKey>& previous_key = {});

}  // namespace BraskLauncher::pack
