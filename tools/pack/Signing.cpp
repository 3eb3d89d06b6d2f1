#include "Signing.h"

#include <chrono>

#include "platform/Files.h"

namespace BraskLauncher::pack {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kKeyFileLimit = 4096;
constexpr uint64_t kDocumentLimit = 1ull << 30;

}  // namespace

std::expected<signing::PublicKey, Refusal> make_key(const fs::path& folder) {
    const fs::path secret = folder / "publisher.key";
    const fs::path public_file = folder / "publisher.pub";
    std::error_code error;
    for (const fs::path& file : {secret, public_file}) {
        if (fs::exists(fs::symlink_status(file, error)))
            return std::unexpected(Refusal{"esiste gia una chiave: " + file.string()});
    }
    fs::create_directories(folder, error);
    if (error) return std::unexpected(Refusal{"impossibile creare " + folder.string()});
    signing::SecretKey key = signing::generate_key();
    if (auto failed = platform::replace_file(secret, signing::format_secret_key(key),
                                             platform::FileAccess::OwnerOnly)) {
        return std::unexpected(
            Refusal{"impossibile scrivere " + secret.string() + ": " + failed.message()});
    }
    if (auto failed =
            platform::replace_file(public_file, signing::format_public_key(key.public_key) + "\n",
                                   platform::FileAccess::Shared)) {
        return std::unexpected(
            Refusal{"impossibile scrivere " + public_file.string() + ": " + failed.message()});
    }
    return key.public_key;
}

std::expected<signing::SecretKey, Refusal> read_key(const fs::path& file) {
    auto text = platform::read_file(file, kKeyFileLimit);
    if (!text) return std::unexpected(Refusal{"chiave non leggibile: " + file.string()});
    auto key = signing::parse_secret_key(*text);
    if (!key) return std::unexpected(Refusal{"non e una chiave di Tandrel: " + file.string()});
    return std::move(*key);
}

Result<void> sign_beside(const fs::path& document, std::string role, const signing::SecretKey& key,
                         int expires_days) {
    auto bytes = platform::read_file(document, kDocumentLimit);
    if (!bytes) return fail("impossibile leggere " + document.string());
    fs::path signature = document;
    signature += std::string(signing::kSignatureSuffix);
    uint64_t version = 1;
    if (auto previous = platform::read_file(signature, signing::kSignatureLimit)) {
        auto statement = signing::read_statement(*previous);
        if (statement && statement->role == role) version = statement->version + 1;
    }
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    int64_t expires = now + int64_t{expires_days} * 86400;
    if (auto failed = platform::replace_file(
            signature, signing::sign(key, *bytes, std::move(role), version, expires),
            platform::FileAccess::Shared)) {
        return fail("impossibile scrivere " + signature.string() + ": " + failed.message());
    }
    return {};
}

}  // namespace BraskLauncher::pack
