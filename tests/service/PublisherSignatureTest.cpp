#include <gtest/gtest.h>

#include "core/StrictJson.h"
#include "service/PublisherSignature.h"
#include "service/PublisherTrust.h"

namespace BraskLauncher::signing {
namespace {

constexpr int64_t kNow = 1'800'000'000;

TEST(PublisherSignature, keys_are_written_and_read_back) {
    SecretKey key = generate_key();
    auto secret = parse_secret_key(format_secret_key(key));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->public_key.id, key.public_key.id);
    auto public_key = parse_public_key("  " + format_public_key(key.public_key) + "\n");
    ASSERT_TRUE(public_key);
    EXPECT_EQ(public_key->bytes, key.public_key.bytes);
    EXPECT_EQ(public_key->id.size(), 16u);
    // Another key's public half pasted into a secret key is no key.
    std::string mixed = format_secret_key(key);
    SecretKey other = generate_key();
    std::string other_text = format_secret_key(other);
    mixed.replace(mixed.size() - 45, 44, other_text.substr(other_text.size() - 45, 44));
    EXPECT_FALSE(parse_secret_key(mixed));
    for (const char* bad : {"", "ed25519:", "ed25519:AAAA", "rsa:AAAA", "ed25519:!!!!"}) {
        EXPECT_FALSE(parse_public_key(bad)) << bad;
    }
}

TEST(PublisherSignature, a_signature_holds_only_for_its_document_role_key_and_time) {
    SecretKey key = generate_key();
    SecretKey stranger = generate_key();
    const std::vector<PublicKey> trusted{key.public_key};
    const std::string document = R"([{"id":"demo"}])";
    const std::string good = sign(key, document, "games.json", 4, kNow + 60);

    auto holds = verify(document, good, "games.json", trusted, kNow);
    ASSERT_TRUE(holds) << holds.error();
    EXPECT_EQ(holds->version, 4u);

    std::string tampered = good;
    tampered.replace(tampered.find("\"version\": 4"), 12, "\"version\": 9");
    struct Case {
        const char* what;
        std::string document, signature, role;
        int64_t now;
        const char* why;
    };
    const Case cases[] = {
        {"another document", document + " ", good, "games.json", kNow, "changed"},
        {"another role", document, good, "games/demo/manifest.json", kNow, "signed as"},
        {"expired", document, good, "games.json", kNow + 60, "expired"},
        {"an untrusted key", document, sign(stranger, document, "games.json", 4, kNow + 60),
         "games.json", kNow, "does not trust"},
        {"a statement changed after signing", document, tampered, "games.json", kNow,
         "does not match"},
        {"no signature", document, "", "games.json", kNow, "not one"},
        {"not one", document, R"({"format":"tandrel-signature-1"})", "games.json", kNow, "not one"},
    };
    for (const Case& c : cases) {
        auto result = verify(c.document, c.signature, c.role, trusted, c.now);
        ASSERT_FALSE(result) << c.what;
        EXPECT_NE(result.error().find(c.why), std::string::npos)
            << c.what << ": " << result.error();
    }
}

TEST(PublisherSignature, key_lists_skip_comments_and_lines_that_are_no_key) {
    std::string first = format_public_key(generate_key().public_key);
    std::string second = format_public_key(generate_key().public_key);
    auto keys = trust::parse_keys("# publisher keys\n" + first +
                                  "  # the current one\n\nnot a key\n" + second + "\r\n");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(format_public_key(keys[1]), second);
    // The build's list separates keys with ';'.
    EXPECT_EQ(trust::parse_keys(first + ";" + second).size(), 2u);
}

TEST(PublisherSignature, versions_only_grow_per_service_and_role) {
    auto folder = std::filesystem::temp_directory_path() / "tandrel-accepted-versions-test";
    std::filesystem::remove_all(folder);
    auto file = folder / "publications.json";
    auto statement = [](const char* role, uint64_t version) {
        return Statement{role, version, kNow, std::string(64, 'a'), std::string(16, 'b')};
    };
    EXPECT_TRUE(trust::accept_version(file, "https://a.example", statement("games.json", 3)));
    EXPECT_TRUE(trust::accept_version(file, "https://a.example", statement("games.json", 3)));
    EXPECT_FALSE(trust::accept_version(file, "https://a.example", statement("games.json", 2)));
    EXPECT_TRUE(trust::accept_version(file, "https://b.example", statement("games.json", 1)));
    EXPECT_TRUE(
        trust::accept_version(file, "https://a.example", statement("games/demo/manifest.json", 1)));
    // A damaged record starts again: it only ever held lower bounds.
    std::filesystem::resize_file(file, 5);
    EXPECT_TRUE(trust::accept_version(file, "https://a.example", statement("games.json", 1)));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace BraskLauncher::signing
