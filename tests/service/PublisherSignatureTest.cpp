/*
 * Checks how a publication's signature is made, verified and remembered. Keys pass through a text
 * form; sign binds a document to a role, a version and an expiry; verify holds that against the
 * trusted keys and a given time. The trusted keys come from a built-in list and a local file, and
 * a record on disk then refuses versions lower than those already accepted. Keys are generated
 * anew in each run, so the expectations compare keys with each other and never with fixed bytes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/StrictJson.h"
#include "service/AcceptedVersions.h"
#include "service/PublisherSignature.h"
#include "service/PublisherTrust.h"
#include "support/TestSupport.h"

namespace BraskLauncher::service::signing {
namespace {

namespace fs = std::filesystem;

// Passed in as the current time, so the expiry cases do not depend on the day the tests run.
constexpr int64_t kNow = 1'800'000'000;

TEST(PublisherSignature, keys_are_written_and_read_back) {
    SecretKey key = generate_key();
    auto secret = parse_secret_key(format_secret_key(key));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->public_key.id, key.public_key.id);
    // White space around the key is ignored, as left by copying or by a final line break.
    auto public_key = parse_public_key("  " + format_public_key(key.public_key) + "\n");
    ASSERT_TRUE(public_key);
    EXPECT_EQ(public_key->bytes, key.public_key.bytes);
    EXPECT_EQ(public_key->id.size(), 16u);
    // Another key's public half pasted into a secret key is no key.
    std::string mixed = format_secret_key(key);
    SecretKey other = generate_key();
    std::string other_text = format_secret_key(other);
    // The public half is 32 bytes, so 44 Base64 characters, and it stands just before the last
    // character of the text. After the swap both halves are well formed, so only comparing them
    // can reveal the mismatch.
    mixed.replace(mixed.size() - 45, 44, other_text.substr(other_text.size() - 45, 44));
    EXPECT_FALSE(parse_secret_key(mixed));
    // "AAAA" is valid Base64 but decodes to three bytes, far from a whole key.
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
    // Swaps 12 characters for 12, so the statement still reads well and only its signature stops
    // matching. This depends on the exact spacing that sign writes: were the text not found,
    // replace would throw.
    tampered.replace(tampered.find("\"version\": 4"), 12, "\"version\": 9");
    struct Case {
        const char* what;
        std::string document, signature, role;
        int64_t now;
        const char* why;
    };
    // Each case departs from the valid call in one respect. One added space is already another
    // document, and a signature is expired at its expiry time itself, not just after it.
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
        // Looks only for the telling words, so that the rest of the message can be reworded
        // freely.
        EXPECT_NE(result.error().find(c.why), std::string::npos)
            << c.what << ": " << result.error();
    }
}

TEST(PublisherSignature, key_lists_read_what_editors_write_and_skip_what_is_no_key) {
    const std::string first = format_public_key(generate_key().public_key);
    const std::string second = format_public_key(generate_key().public_key);
    // 32 bytes in Base64 end in one "=", which the case without padding relies on when it drops
    // the last character.
    ASSERT_TRUE(first.ends_with("="));
    const std::string unpadded = second.substr(0, second.size() - 1);
    struct Case {
        const char* what;
        std::string text;
        size_t keys;
    };
    const Case cases[] = {
        {"comments, blank lines and a line that is no key",
         "# publisher keys\n" + first + "  # the current one\n\nnot a key\n" + second + "\n", 2},
        {"a byte order mark and CR LF", "\xEF\xBB\xBF" + first + "\r\n" + second + "\r\n", 2},
        {"quotes and spaces around", "  \"" + first + "\"  \n'" + second + "'\t\n", 2},
        {"the closing = left out", unpadded + "\n", 1},
        {"the build's list", first + ";" + second, 2},
        {"nothing but comments", "# none yet\n\n", 0},
    };
    for (const Case& c : cases) {
        auto keys = service::trust::parse_keys(c.text);
        EXPECT_EQ(keys.size(), c.keys) << c.what;
        // Where two keys are read, the second must come second, so the order of the list is kept.
        if (c.keys == 2) {
            EXPECT_EQ(format_public_key(keys[1]), second) << c.what;
        }
    }
    // The key read without its "=" is written back with it, so both spellings stand for the same
    // key.
    EXPECT_EQ(format_public_key(service::trust::parse_keys(unpadded)[0]), second);
}

// A keys file that is there but gives no key, or that another account could have written, turns
// every publication down instead of letting unsigned ones through.
TEST(PublisherSignature, a_keys_file_that_gives_no_trusted_key_refuses_everything) {
    test::TempDir dir;
    const fs::path file = dir.path() / "publisher_keys";
    const std::string key = format_public_key(generate_key().public_key) + "\n";
    const std::string built_in = format_public_key(generate_key().public_key);
    struct Case {
        const char* what;
        std::function<void()> make;
        bool usable;
    };
    // A missing file is fine because the built-in key remains. The file over 64 KiB starts with a
    // good key and goes on as a comment, so its size alone rules it out; likewise the link leads
    // to good content and is refused for being a link.
    const Case cases[] = {
        {"missing", [] {}, true},
        {"a key", [&] { test::write_file(file, key); }, true},
        {"empty", [&] { test::write_file(file, ""); }, false},
        {"only lines that are no key", [&] { test::write_file(file, "ed25519:AAAA\n"); }, false},
        {"over 64 KiB", [&] { test::write_file(file, key + std::string(70000, '#')); }, false},
        {"a folder", [&] { fs::create_directory(file); }, false},
#ifndef _WIN32
        {"a link to a good file",
         [&] {
             test::write_file(dir.path() / "elsewhere", key);
             fs::create_symlink(dir.path() / "elsewhere", file);
         },
         false},
        {"writable by others",
         [&] {
             test::write_file(file, key);
             fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
         },
         false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the last case left, be it a file, a folder or a link. Of a link only the
        // link goes, not its target.
        fs::remove_all(file);
        c.make();
        auto trusted = service::trust::read_trusted_keys(built_in, file);
        if (c.usable) {
            EXPECT_EQ(trusted.unusable, "");
            EXPECT_GE(trusted.keys.size(), 1u);
        } else {
            // The built-in key is passed in these cases too and does not help: a file that is
            // present but unusable overrides it.
            EXPECT_EQ(trusted.unusable,
                      "Il file publisher_keys non contiene chiavi utilizzabili o non e protetto: "
                      "nessuna pubblicazione viene accettata.");
        }
    }
}

TEST(PublisherSignature, versions_past_two_to_the_53_are_no_signature) {
    SecretKey key = generate_key();
    // The limit itself is still valid and the next number is not. Past 2^53 a double can no longer
    // hold every whole number, so neighbouring versions could read as equal.
    EXPECT_TRUE(read_statement(sign(key, "[]", "games.json", kMaxVersion, kNow)));
    EXPECT_FALSE(read_statement(sign(key, "[]", "games.json", kMaxVersion + 1, kNow)));
    EXPECT_FALSE(read_statement(sign(key, "[]", "games.json", UINT64_MAX, kNow)));
}

// Makes a statement without any signature, since the version record takes its statements as given.
// Only role and version vary; the rest is filler.
Statement statement(std::string role, uint64_t version) {
    return Statement{std::move(role), version, kNow, std::string(64, 'a'), std::string(16, 'b')};
}

TEST(PublisherSignature, versions_only_grow_per_service_and_role) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "publications";
    EXPECT_TRUE(
        service::trust::accept_version(folder, "https://a.example", statement("games.json", 3)));
    // The same version again is accepted, so fetching an unchanged document twice works; only a
    // lower one is refused.
    EXPECT_TRUE(
        service::trust::accept_version(folder, "https://a.example", statement("games.json", 3)));
    EXPECT_FALSE(
        service::trust::accept_version(folder, "https://a.example", statement("games.json", 2)));
    // Another address starts its own count, so version 1 passes although the first service is
    // already at 3.
    EXPECT_TRUE(
        service::trust::accept_version(folder, "https://b.example", statement("games.json", 1)));
    EXPECT_TRUE(service::trust::accept_version(folder, "https://a.example",
                                               statement("games/x/manifest.json", 1)));
    // However many roles are kept, each is remembered: there is no size past which all are lost.
    for (int i = 0; i < 3000; ++i) {
        // The roles alone add up to over 1.8 million characters.
        ASSERT_TRUE(service::trust::accept_version(
            folder, "https://a.example",
            statement(
                "games/game-" + std::to_string(i) + "-" + std::string(600, 'x') + "/manifest.json",
                7)));
    }
    EXPECT_FALSE(
        service::trust::check_version(folder, "https://a.example", statement("games.json", 2)));
    // game-0 was the first of the 3000 to be stored, at version 7, so refusing 6 shows that later
    // entries did not push it out.
    EXPECT_FALSE(service::trust::check_version(
        folder, "https://a.example",
        statement("games/game-0-" + std::string(600, 'x') + "/manifest.json", 6)));
}

// A record that cannot be read refuses the documents it speaks for; it never starts again empty.
TEST(PublisherSignature, an_unreadable_record_of_versions_refuses_rather_than_forgets) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "publications";
    const fs::path legacy = dir.path() / "publications.json";
    ASSERT_TRUE(
        service::trust::accept_version(folder, "https://a.example", statement("games.json", 3)));
    // The entry's file name is not known here, so the test first makes sure there is just one and
    // then takes it.
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    const fs::path entry = fs::directory_iterator(folder)->path();
    fs::resize_file(entry, 5);
    EXPECT_FALSE(
        service::trust::check_version(folder, "https://a.example", statement("games.json", 1)));
    // Version 9 is above the accepted 3 and is refused all the same: with the record cut to 5
    // bytes, the lower bound is unknown.
    EXPECT_FALSE(
        service::trust::check_version(folder, "https://a.example", statement("games.json", 9)));
    // Valid JSON this time, but the service is a number. A wrong type counts as unreadable, just
    // like a cut file.
    test::write_file(entry, R"({"service": 1, "role": "games.json", "version": 3})");
    EXPECT_FALSE(
        service::trust::check_version(folder, "https://a.example", statement("games.json", 9)));
    // Another role of the same address is its own entry.
    EXPECT_TRUE(service::trust::check_version(folder, "https://a.example",
                                              statement("launcher_version.json", 1)));
    // With the damaged entry gone, the older file written next is the only source of a bound.
    fs::remove(entry);

    // The single file of earlier launchers still holds its lower bounds...
    test::write_file(legacy, R"({"https://a.example": {"games.json": 5}})");
    // Only the folder is passed, so the older file is found by its place beside it, under the
    // folder's name with ".json" added.
    EXPECT_FALSE(
        service::trust::check_version(folder, "https://a.example", statement("games.json", 4)));
    EXPECT_TRUE(
        service::trust::accept_version(folder, "https://a.example", statement("games.json", 6)));
    // The older file would still let 5 through, so this refusal comes from the new entry that
    // accepting 6 has written.
    EXPECT_FALSE(
        service::trust::check_version(folder, "https://a.example", statement("games.json", 5)));
    // ...and refuses when damaged or past its bound, instead of being read as empty.
    for (std::string damaged : {std::string(R"({"https://a.example": )"),
                                std::string(R"({"https://a.example": {"games.json": "5"}})"),
                                R"({"pad": ")" + std::string(2 << 20, 'x') + "\"}"}) {
        // The folder's entry stands at 6 and would allow 9, so each refusal is due to the older
        // file alone. The last text is sound JSON and fails only because it is over 2 MiB.
        test::write_file(legacy, damaged);
        EXPECT_FALSE(
            service::trust::check_version(folder, "https://a.example", statement("games.json", 9)));
    }
}

}  // namespace
}  // namespace BraskLauncher::service::signing
