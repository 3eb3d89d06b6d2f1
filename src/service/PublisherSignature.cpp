/*
 * Signs documents with Ed25519 through libsodium, checks such signatures, and turns keys to and
 * from text. sign() puts the document's hash, role, version, expiry and key id in a Statement and
 * signs the text signed_message() makes of it. The checking side reads the JSON back into a
 * Statement and rebuilds that text, so both sides must agree on it byte for byte. verify() and
 * verify_statement() share read_signature() and check_signed(), and rely on a statement only after
 * both have passed.
 */
#include "service/PublisherSignature.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "core/StrictJson.h"
#include "platform/Digest.h"

namespace BraskLauncher::service::signing {
namespace {

constexpr std::string_view kFormat = "tandrel-signature-1";
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;

// sodium_init() gives 1 when the library already runs, so only a negative result is a failure. The
// exception passes through callers that report bad input as nullopt or a failed Result.
void start_sodium() {
    // Safe to call from any thread, any number of times; fails only without a random source.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

std::string sha256_hex(std::string_view bytes) {
    Digest digest(HashKind::Sha256);
    digest.update(bytes);
    return digest.hex();
}

std::string to_base64(const unsigned char* bytes, size_t size) {
    // The encoded length counts a closing NUL: 32 bytes need 45 characters, 44 of them text.
    std::string text(sodium_base64_encoded_len(size, kBase64), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, kBase64);
    text.resize(text.size() - 1);  // the closing NUL
    return text;
}

// Exactly `out.size()` bytes of base64, nothing before or after.
template <size_t N>
bool from_base64(std::string_view text, std::array<unsigned char, N>& out) {
    size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end,
                          kBase64) != 0) {
        return false;
    }
    // Given `end`, libsodium stops at the first character that is not base64 and still reports
    // success. Too many bytes fail in the call above; too few are caught by `size == N`, and
    // trailing text by `end`.
    return size == N && end == text.data() + text.size();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// `bytes` must point to 32 bytes. The id is always computed from them, so a key has the same id
// wherever it was loaded, and check_signed() can look it up by that.
PublicKey public_key_of(const unsigned char* bytes) {
    PublicKey key;
    std::copy(bytes, bytes + key.bytes.size(), key.bytes.begin());
    key.id = sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes), 32)).substr(0, 16);
    return key;
}

// Capitals are refused because hashes and key ids are later compared as plain strings.
bool is_lower_hex(std::string_view text, size_t size) {
    return text.size() == size && text.find_first_not_of("0123456789abcdef") == text.npos;
}

}  // namespace

// Decodes to exactly 32 bytes, which take 43 base64 digits and one "=". Text of 43 characters is
// retried with "=" added; the second call then sees 44 and cannot take that branch again.
std::optional<PublicKey> parse_public_key(std::string_view text) {
    text = trimmed(text);
    if (!text.starts_with(kKeyPrefix)) return std::nullopt;
    text.remove_prefix(kKeyPrefix.size());
    // A key copied without its closing "=" is the same key.
    if (text.size() == 43)
        return parse_public_key(std::string(kKeyPrefix) + std::string(text) + "=");
    std::array<unsigned char, 32> bytes{};
    start_sodium();
    if (!from_base64(text, bytes)) return std::nullopt;
    return public_key_of(bytes.data());
}

std::string format_public_key(const PublicKey& key) {
    start_sodium();
    return std::string(kKeyPrefix) + to_base64(key.bytes.data(), key.bytes.size());
}

SecretKey generate_key() {
    start_sodium();
    SecretKey key;
    std::array<unsigned char, 32> public_bytes{};
    crypto_sign_keypair(public_bytes.data(), key.bytes.data());
    key.public_key = public_key_of(public_bytes.data());
    return key;
}

std::optional<SecretKey> parse_secret_key(std::string_view text) {
    text = trimmed(text);
    if (!text.starts_with(kSecretKeyPrefix)) return std::nullopt;
    start_sodium();
    SecretKey key;
    if (!from_base64(text.substr(kSecretKeyPrefix.size()), key.bytes)) return std::nullopt;
    // The public half is stored in the secret key; it must be the one its seed makes.
    std::array<unsigned char, 32> made{};
    std::array<unsigned char, 64> again{};
    // Only the first 32 bytes, the seed, are read here. Comparing all 64 bytes of the result then
    // catches a public half that was altered or belongs to another key.
    crypto_sign_seed_keypair(made.data(), again.data(), key.bytes.data());
    if (sodium_memcmp(again.data(), key.bytes.data(), again.size()) != 0) return std::nullopt;
    sodium_memzero(again.data(), again.size());
    key.public_key = public_key_of(made.data());
    return key;
}

std::string format_secret_key(const SecretKey& key) {
    start_sodium();
    return std::string(kSecretKeyPrefix) + to_base64(key.bytes.data(), key.bytes.size()) + "\n";
}

std::string manifest_role(std::string_view game_id) {
    return "games/" + std::string(game_id) + "/manifest.json";
}

// Changing a word, the order or a line break here makes existing signatures fail. The text is
// rebuilt from the fields, so the spacing and key order of the JSON do not count. It starts with
// the lines "tandrel-signature-1", "role games/astro/manifest.json" and "version 3".
std::string signed_message(const Statement& s) {
    return std::string(kFormat) + "\nrole " + s.role + "\nversion " + std::to_string(s.version) +
           "\nexpires " + std::to_string(s.expires) + "\nsha256 " + s.sha256 + "\nkey " + s.key_id +
           "\n";
}

// `role` must not be empty and `version` must lie between 1 and kMaxVersion, since
// read_signature() accepts nothing else. The document is covered through its SHA-256, so exactly
// these bytes must be published, line ends included.
std::string sign(const SecretKey& key, std::string_view document, std::string role,
                 uint64_t version, int64_t expires) {
    start_sodium();
    Statement statement{std::move(role), version, expires, sha256_hex(document), key.public_key.id};
    std::string message = signed_message(statement);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key.bytes.data());
    Json out = Json::object();
    // read_signature() wants exactly these seven keys; one added here must be added there too.
    out["format"] = kFormat;
    out["role"] = statement.role;
    out["version"] = statement.version;
    out["expires"] = statement.expires;
    out["sha256"] = statement.sha256;
    out["keyId"] = statement.key_id;
    out["signature"] = to_base64(signature.data(), signature.size());
    return json::pretty(out);
}

namespace {

// A signature document read strictly: its statement and the signature's base64.
struct SignatureDocument {
    Statement statement;
    std::string signature;
};

std::optional<SignatureDocument> read_signature(std::string_view signature) {
    if (signature.size() > kSignatureLimit) return std::nullopt;
    auto parsed = json::parse_strict(signature, json::Bom::Forbidden);
    if (!parsed || !parsed->is_object() || parsed->size() != 7) return std::nullopt;
    const Json& j = *parsed;
    auto text = [&](const char* key) -> const std::string* {
        return j.contains(key) && j[key].is_string() ? &j[key].get_ref<const std::string&>()
                                                     : nullptr;
    };
    const std::string* format = text("format");
    const std::string* role = text("role");
    const std::string* sha256 = text("sha256");
    const std::string* key_id = text("keyId");
    // With the count of seven above, requiring each name leaves no room for an unknown key. A
    // version of 3 passes, while -3, 3.0 and "3" do not.
    if (!format || *format != kFormat || !role || role->empty() || !sha256 ||
        !is_lower_hex(*sha256, 64) || !key_id || !is_lower_hex(*key_id, 16) || !text("signature") ||
        !j.contains("version") || !j["version"].is_number_unsigned() || !j.contains("expires") ||
        !j["expires"].is_number_integer()) {
        return std::nullopt;
    }
    Statement s{*role, j["version"].get<uint64_t>(), j["expires"].get<int64_t>(), *sha256, *key_id};
    // Versions stay within what every JSON reader holds exactly; a larger one would also leave a
    // launcher that accepted it no later version to accept.
    if (s.version == 0 || s.version > kMaxVersion) return std::nullopt;
    return SignatureDocument{std::move(s), *text("signature")};
}

}  // namespace

// Checks the form only: no key is involved, so the values are merely what the text claims.
std::optional<Statement> read_statement(std::string_view signature) {
    auto read = read_signature(signature);
    if (!read) return std::nullopt;
    return std::move(read->statement);
}

namespace {

// The signature of `read` holds, made by one of `keys`.
Result<void> check_signed(const SignatureDocument& read, std::span<const PublicKey> keys) {
    const Statement& statement = read.statement;
    // The stated id only picks the key; the proof is the signature check below. The first key with
    // that id is used, and an empty `keys` ends in the failure.
    auto key = std::find_if(keys.begin(), keys.end(),
                            [&](const PublicKey& k) { return k.id == statement.key_id; });
    if (key == keys.end()) return fail("signed with a key this launcher does not trust");
    std::array<unsigned char, crypto_sign_BYTES> bytes{};
    start_sodium();
    if (!from_base64(read.signature, bytes)) return fail("the signature is not one");
    std::string message = signed_message(statement);
    if (crypto_sign_verify_detached(bytes.data(),
                                    reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key->bytes.data()) != 0) {
        return fail("the signature does not match its statement");
    }
    return {};
}

}  // namespace

Result<Statement> verify(std::string_view document, std::string_view signature,
                         std::string_view role, std::span<const PublicKey> keys, int64_t now) {
    auto read = read_signature(signature);
    if (!read) return fail("the signature is not one");
    // This comes before the other checks because role, hash and expiry prove nothing until the
    // signature holds.
    if (auto held = check_signed(*read, keys); !held) return fail(held.error());
    Statement& statement = read->statement;
    // Stops a manifest signed for one game from passing as another's.
    if (statement.role != role) {
        return fail("signed as " + statement.role + ", read as " + std::string(role));
    }
    if (statement.sha256 != sha256_hex(document)) return fail("the document was changed");
    // A statement that expires at 1797033600 still holds at 1797033599 and fails one second later.
    // The version is not judged here but handed back in the statement.
    if (statement.expires <= now) return fail("the signature has expired");
    return std::move(statement);
}

Result<Statement> verify_statement(std::string_view signature, const PublicKey& key) {
    auto read = read_signature(signature);
    if (!read) return fail("the signature is not one");
    if (auto held = check_signed(*read, std::span(&key, 1)); !held) return fail(held.error());
    return std::move(read->statement);
}

}  // namespace BraskLauncher::service::signing
