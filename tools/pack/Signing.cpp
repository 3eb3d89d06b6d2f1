/*
 * Creates and reads the publisher's key pair and writes a signature file next to a published
 * document. Versions form a chain kept on disk: the signature already beside a document is
 * verified and its version plus one goes into the new one, so that file carries state between
 * runs. check_signable goes through the same version step without writing. sign_beside signs the
 * bytes it reads back from disk, so the document must be in place before the call.
 */
#include "Signing.h"

#include <chrono>

#include "platform/Files.h"

namespace BraskLauncher::pack {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kKeyFileLimit = 4096;
constexpr uint64_t kDocumentLimit = 1ull << 30;

}  // namespace

std::expected<service::signing::PublicKey, Refusal> make_key(const fs::path& folder) {
    const fs::path secret = folder / "publisher.key";
    const fs::path public_file = folder / "publisher.pub";
    std::error_code error;
    for (const fs::path& file : {secret, public_file}) {
        // symlink_status doesn't follow links, so a dangling link with one of these names also
        // counts as an existing key. Both names are tested before anything is created.
        if (fs::exists(fs::symlink_status(file, error)))
            return std::unexpected(Refusal{"esiste gia una chiave: " + file.string()});
    }
    fs::create_directories(folder, error);
    if (error) return std::unexpected(Refusal{"impossibile creare " + folder.string()});
    service::signing::SecretKey key = service::signing::generate_key();
    // The secret goes first, with owner-only access; if writing the public file then fails,
    // publisher.key stays and a later run stops at the check above.
    if (auto failed = platform::replace_file(secret, service::signing::format_secret_key(key),
                                             platform::FileAccess::OwnerOnly)) {
        return std::unexpected(
            Refusal{"impossibile scrivere " + secret.string() + ": " + failed.message()});
    }
    if (auto failed = platform::replace_file(
            public_file, service::signing::format_public_key(key.public_key) + "\n",
            platform::FileAccess::Shared)) {
        return std::unexpected(
            Refusal{"impossibile scrivere " + public_file.string() + ": " + failed.message()});
    }
    return key.public_key;
}

std::expected<service::signing::SecretKey, Refusal> read_key(const fs::path& file) {
    auto text = platform::read_file(file, kKeyFileLimit);
    if (!text) return std::unexpected(Refusal{"chiave non leggibile: " + file.string()});
    auto key = service::signing::parse_secret_key(*text);
    if (!key) return std::unexpected(Refusal{"non e una chiave di Tandrel: " + file.string()});
    return std::move(*key);
}

namespace {

// The version of the signature `signature` replaces: one more than the previous one's, which must
// be a signature by `key` (or by `previous_key`, the key being replaced): a signature planted in
// the published folder must not choose the version, nor may a version run past the last one a
// launcher accepts.
Result<uint64_t> next_version(const fs::path& signature, std::string_view role,
                              const service::signing::SecretKey& key,
                              const std::optional<service::signing::PublicKey>& previous_key) {
    auto previous = platform::read_file(signature, service::signing::kSignatureLimit);
    // A missing file starts the count at 1. Other read errors must fail, since restarting could
    // issue a version lower than the one already published.
    if (!previous && previous.error() == std::errc::no_such_file_or_directory) return uint64_t{1};
    if (!previous) {
        return fail("impossibile leggere la firma precedente " + signature.string() + ": " +
                    previous.error().message());
    }
    auto statement = service::signing::verify_statement(*previous, key.public_key);
    // The second attempt overwrites the first result, so when both keys fail the message below
    // carries the error for the previous key.
    if (!statement && previous_key)
        statement = service::signing::verify_statement(*previous, *previous_key);
    if (!statement) {
        return fail("la firma precedente " + signature.string() +
                    " non e fatta con questa chiave (" + statement.error() +
                    "): controlla la cartella pubblicata, oppure indica la chiave sostituita con "
                    "--previous-key");
    }
    // A verified signature for another role doesn't belong to this sequence, so numbering starts
    // at 1.
    if (statement->role != role) return uint64_t{1};
    // Tested before adding: from one below kMaxVersion the next signature gets kMaxVersion itself,
    // and the one after that is refused.
    if (statement->version >= service::signing::kMaxVersion) {
        return fail("la firma precedente " + signature.string() +
                    " ha gia la versione piu alta possibile");
    }
    return statement->version + 1;
}

}  // namespace

Result<void> check_signable(const fs::path& document, std::string_view role,
                            const service::signing::SecretKey& key,
                            const std::optional<service::signing::PublicKey>& previous_key) {
    fs::path signature = document;
    signature += std::string(service::signing::kSignatureSuffix);
    auto version = next_version(signature, role, key, previous_key);
    if (!version) return fail(version.error());
    return {};
}

Result<void> sign_beside(const fs::path& document, std::string role,
                         const service::signing::SecretKey& key, int expires_days,
                         const std::optional<service::signing::PublicKey>& previous_key) {
    auto bytes = platform::read_file(document, kDocumentLimit);
    if (!bytes) return fail("impossibile leggere " + document.string());
    fs::path signature = document;
    signature += std::string(service::signing::kSignatureSuffix);
    // Has to run before replace_file below, which overwrites the signature this number is derived
    // from.
    auto version = next_version(signature, role, key, previous_key);
    if (!version) return fail(version.error());
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // Widened before multiplying: 36500 days are 3153600000 seconds, more than a 32-bit int holds.
    // The default 365 days add 31536000; 0 days makes the expiry equal to the signing time.
    int64_t expires = now + int64_t{expires_days} * 86400;
    if (auto failed = platform::replace_file(
            signature, service::signing::sign(key, *bytes, std::move(role), *version, expires),
            platform::FileAccess::Shared)) {
        return fail("impossibile scrivere " + signature.string() + ": " + failed.message());
    }
    return {};
}

}  // namespace BraskLauncher::pack
