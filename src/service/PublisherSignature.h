#pragma once

// Publications signed with the publisher's own Ed25519 key (libsodium). Every published document
// (the catalogue, a game's manifest, the launcher's version file) may have a detached signature
// beside it, at its address with ".sig" appended:
//
//   {"format": "tandrel-signature-1", "role": "games/astro/manifest.json", "version": 3,
//    "expires": 1797033600, "sha256": "<the document's SHA-256>", "keyId": "<16 hex digits>",
//    "signature": "<base64 of the Ed25519 signature of signed_message()>"}
//
// The role names what the document is, wherever it is served from; the version only grows, so a
// launcher can refuse an older document it is served again; the expiry stops a frozen mirror
// from serving stale documents for ever.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace BraskLauncher::service::signing {

inline constexpr std::string_view kKeyPrefix = "ed25519:";
inline constexpr std::string_view kSecretKeyPrefix = "ed25519-secret:";
inline constexpr std::string_view kSignatureSuffix = ".sig";
// No signature is bigger: a bigger answer is not one.
inline constexpr size_t kSignatureLimit = 4096;
// The highest version a signature may state: 2^53.
inline constexpr uint64_t kMaxVersion = uint64_t{1} << 53;

struct PublicKey {
    std::array<unsigned char, 32> bytes{};
    std::string id;  // the first 8 bytes of the key's SHA-256, in hexadecimal
};

// "ed25519:" and the base64 of the 32-byte key, white space around it allowed.
std::optional<PublicKey> parse_public_key(std::string_view text);
std::string format_public_key(const PublicKey& key);

struct SecretKey {
    std::array<unsigned char, 64> bytes{};  // libsodium's form: the seed, then the public key
    PublicKey public_key;
};

SecretKey generate_key();
std::optional<SecretKey> parse_secret_key(std::string_view text);
std::string format_secret_key(const SecretKey& key);

// What a signature states about its document.
struct Statement {
    std::string role;
    uint64_t version = 0;
    int64_t expires = 0;  // seconds since 1970 (UTC)
    std::string sha256;   // lower-case hexadecimal
    std::string key_id;
};

// The role of each published document.
inline constexpr std::string_view kCatalogueRole = "games.json";
inline constexpr std::string_view kLauncherVersionRole = "launcher_version.json";
std::string manifest_role(std::string_view game_id);

// The bytes the signature covers: every statement, one per line, in a fixed order.
std::string signed_message(const Statement& statement);

// The signature document for `document`, signed with `key`.
std::string sign(const SecretKey& key, std::string_view document, std::string role,
                 uint64_t version, int64_t expires);

// The statement of a signature document, read strictly; nothing when it is not one.
std::optional<Statement> read_statement(std::string_view signature);

// Checks that a signature document was made by `key`, whatever document, role and expiry it
// states (what the packing tool asks of the signature it replaces). The statement when it holds.
Result<Statement> verify_statement(std::string_view signature, const PublicKey& key);

// Checks a document against its signature: well formed, made by one of `keys`, over this
// document, for this role, not expired at `now`. The statement when it holds; otherwise why not,
// in words for the log.
Result<Statement> verify(std::string_view document, std::string_view signature,
                         std::string_view role, std::span<const PublicKey> keys, int64_t now);

}  // namespace BraskLauncher::service::signing
