// Publications signed with the publisher's key, read by a launcher that trusts that key (a copy of
// tandrel-cli with `publisher_keys` beside it) and by one that trusts none (the built one).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Pack.h"
#include "Signing.h"
#include "core/Text.h"
#include "service/AcceptedVersions.h"
#include "service/PublisherTrust.h"
#include "support/AppFixture.h"
#include "support/TestHttpServer.h"

namespace BraskLauncher::test {
namespace {

namespace fs = std::filesystem;

// The published folder of a service, served as it is on disk.
class SignedPublication : public AppFixture {
  protected:
    SignedPublication()
        : server([this](const TestRequest& r) {
              fs::path file = www / text::to_path(r.target.substr(1));
              if (r.target.find("..") != std::string::npos || !fs::is_regular_file(file)) {
                  return TestReply{.status = 404, .body = "not here"};
              }
              return TestReply{.body = read_file(file), .content_type = "application/octet-stream"};
          }),
          base_env("TANDREL_BASE_URL", server.base_url()) {}

    void SetUp() override {
        AppFixture::SetUp();
        auto made = pack::make_key(place.path() / "keys");
        ASSERT_TRUE(made);
        auto read = pack::read_key(place.path() / "keys" / "publisher.key");
        ASSERT_TRUE(read);
        key = *read;
        // The trusting launcher: the program with the publisher's key beside it.
        fs::create_directories(place.path() / "bin");
        trusting = place.path() / "bin" / fs::path(TANDREL_CLI).filename();
        fs::copy_file(TANDREL_CLI, trusting);
        write_file(
            place.path() / "bin" / "publisher_keys",
            "# the publisher's key\n" + service::signing::format_public_key(key.public_key) + "\n");
    }

    // Publishes the game "demo" at `version` with one file whose content is the version.
    void publish(const std::string& version, std::optional<service::signing::SecretKey> with = {},
                 const std::string& hash = "sha256") {
        fs::path source = place.path() / ("source-" + version);
        write_file(source / "bin" / "run.sh", "#!/bin/sh\n");
        write_file(source / "data.txt", "demo " + version);
        pack::PublishOptions o{.www = www,
                               .base_url = server.base_url(),
                               .id = "demo",
                               .name = "Demo",
                               .version = version,
                               .executable = "bin/run.sh",
                               .hash = hash,
                               .source = source};
        o.signing_key = with;
        auto files = pack::scan_source(source);
        ASSERT_TRUE(files);
        ASSERT_TRUE(pack::publish(o, *files, {}));
    }

    int run(const fs::path& program, const std::string& command, const std::string& args) {
        return run_program(program, {command, args});
    }
    int install(const fs::path& program) {
        return run(program, "install_game", R"({"gameId":"demo"})");
    }
    std::string installed_data() {
        fs::path file = games_dir() / "demo" / "data.txt";
        return fs::exists(file) ? read_file(file) : "";
    }
    // A signature made by hand, as a forger would: the next version, by whatever key.
    void resign(const std::string& document, const std::string& role,
                const service::signing::SecretKey& with, int days = 365) {
        const fs::path signature = www / (document + ".sig");
        auto previous = service::signing::read_statement(read_file(signature));
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        write_file(signature, service::signing::sign(with, read_file(www / document), role,
                                                     previous ? previous->version + 1 : 1,
                                                     now + int64_t{days} * 86400));
    }

    TempDir place;
    fs::path www = place.path() / "www";
    service::signing::SecretKey key;
    fs::path trusting;
    TestHttpServer server;
    ScopedEnv base_env;
};

TEST_F(SignedPublication, installs_and_updates_and_keeps_what_it_accepted) {
    publish("1.0.0", key);
    for (const char* document : {"games.json.sig", "games/demo/manifest.json.sig"}) {
        EXPECT_TRUE(fs::exists(www / document)) << document;
    }
    ASSERT_EQ(install(trusting), 0);
    EXPECT_EQ(installed_data(), "demo 1.0.0");
    publish("2.0.0", key);
    auto statement =
        service::signing::read_statement(read_file(www / "games/demo/manifest.json.sig"));
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->version, 2u) << "one more than the signature it replaces";
    ASSERT_EQ(install(trusting), 0);
    EXPECT_EQ(installed_data(), "demo 2.0.0");
    // What was accepted is kept for the next start, per service address and role.
    for (const char* role : {"games/demo/manifest.json", "games.json"}) {
        auto kept = service::trust::accepted_version(service::trust::accepted_versions_folder(),
                                                     server.base_url(), role);
        ASSERT_TRUE(kept) << role;
        EXPECT_EQ(*kept, 2u) << role;
    }
}

// An older manifest, still validly signed, served beside the current signed catalogue: a first
// install takes neither, and the status says the manifest is not the catalogue's.
TEST_F(SignedPublication, a_manifest_of_another_version_than_the_catalogue_names_is_refused) {
    publish("1.0.0", key);
    const fs::path older = place.path() / "older";
    fs::copy(www / "games/demo", older, fs::copy_options::recursive);
    publish("2.0.0", key);
    // The whole earlier publication back, its packages too: only the version check stands in
    // the way.
    for (const auto& entry : fs::directory_iterator(older))
        write_file(www / "games/demo" / entry.path().filename(), read_file(entry.path()));
    EXPECT_EQ(install(trusting), 1);
    EXPECT_EQ(installed_data(), "");
    publish("2.0.0", key);
    EXPECT_EQ(install(trusting), 0) << "the matching pair installs";
    EXPECT_EQ(installed_data(), "demo 2.0.0");
}

// A `publisher_keys` beside the program that gives no usable key refuses every publication, where
// it used to let unsigned ones through.
TEST_F(SignedPublication, an_unusable_keys_file_refuses_what_no_key_would_have_let_through) {
    publish("1.0.0");
    ASSERT_EQ(install(TANDREL_CLI), 0) << "unsigned, read by a launcher that trusts no key";
    fs::remove_all(games_dir() / "demo");
    const fs::path keys = trusting.parent_path() / "publisher_keys";
    for (const std::string& unusable :
         {std::string(), std::string("ed25519:not-a-key\n"), std::string(70 << 10, '#')}) {
        write_file(keys, unusable);
        EXPECT_EQ(install(trusting), 1);
        EXPECT_EQ(installed_data(), "");
    }
}

// Each publication is refused by the trusting launcher with nothing installed or replaced, and
// read as it is by a launcher that trusts no key.
TEST_F(SignedPublication, a_forged_replayed_expired_or_mixed_publication_is_refused) {
    publish("1.0.0", key);
    ASSERT_EQ(install(trusting), 0);
    // The first publication, kept to be served again after the second was accepted.
    const fs::path older = place.path() / "older";
    fs::copy(www / "games/demo", older, fs::copy_options::recursive);
    publish("2.0.0", key);
    ASSERT_EQ(install(trusting), 0);
    ASSERT_EQ(installed_data(), "demo 2.0.0");
    const fs::path pristine = place.path() / "pristine";
    fs::copy(www, pristine, fs::copy_options::recursive);
    const service::signing::SecretKey stranger = service::signing::generate_key();

    auto change_byte = [this](const char* document, const char* from, const char* to) {
        std::string text = read_file(www / document);
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string_view(from).size(), to);
        write_file(www / document, text);
    };
    struct Case {
        const char* what;
        std::function<void()> forge;
    };
    const Case cases[] = {
        {"a byte changed in the catalogue", [&] { change_byte("games.json", "Demo", "Dema"); }},
        {"a byte changed in the manifest",
         [&] { change_byte("games/demo/manifest.json", "2.0.0", "2.0.1"); }},
        {"the manifest's signature missing",
         [&] { fs::remove(www / "games/demo/manifest.json.sig"); }},
        {"signed by a key not trusted",
         [&] { resign("games/demo/manifest.json", "games/demo/manifest.json", stranger); }},
        {"the catalogue's signature at the manifest's address",
         [&] {
             write_file(www / "games/demo/manifest.json.sig", read_file(www / "games.json.sig"));
         }},
        {"an expired signature",
         [&] { resign("games/demo/manifest.json", "games/demo/manifest.json", key, 0); }},
        {"an older manifest after a newer one was accepted",
         [&] {
             // Written over by content: the system's copy refuses to replace files on Windows.
             for (const auto& entry : fs::directory_iterator(older)) {
                 write_file(www / "games/demo" / entry.path().filename(), read_file(entry.path()));
             }
         }},
        {"a manifest with xxh64 digests, signed by hand",
         [&] {
             fs::path source = place.path() / "source-2.0.0";
             pack::PublishOptions o{.www = www,
                                    .base_url = server.base_url(),
                                    .id = "demo",
                                    .name = "Demo",
                                    .version = "2.0.0",
                                    .executable = "bin/run.sh",
                                    .hash = "xxh64",
                                    .source = source};
             auto files = pack::scan_source(source);
             ASSERT_TRUE(pack::publish(o, *files, {}));
             resign("games/demo/manifest.json", "games/demo/manifest.json", key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(games_dir() / "demo");
        c.forge();
        EXPECT_EQ(install(trusting), 1);
        EXPECT_EQ(installed_data(), "") << "nothing installed";
        // A launcher without trusted keys reads the same files as they are.
        EXPECT_EQ(install(TANDREL_CLI), 0);
        fs::remove_all(www);
        fs::copy(pristine, www, fs::copy_options::recursive);
    }
    fs::remove_all(games_dir() / "demo");
    EXPECT_EQ(install(trusting), 0) << "the genuine publication still installs";
}

TEST_F(SignedPublication, the_launcher_updates_itself_only_from_a_signed_version_file) {
    // The new launcher: this program with a mark at its end, which changes nothing it does.
    fs::path build = place.path() / "build";
    fs::create_directories(build);
    std::string program = read_file(trusting) + "\nsigned-update-mark";
    write_file(build / trusting.filename(), program);
    fs::permissions(build / trusting.filename(), fs::perms::owner_all, fs::perm_options::add);
    pack::LauncherOptions o{
        .www = www, .version = "9.0.0", .base_url = server.base_url(), .build = build};
    o.signing_key = key;
    auto files = pack::scan_source(build);
    ASSERT_TRUE(files);
    ASSERT_TRUE(pack::publish_launcher(o, *files));
    const std::string genuine = read_file(www / "launcher_version.json");
    const std::string genuine_signature = read_file(www / "launcher_version.json.sig");
    auto unchanged = [&] { return read_file(trusting).ends_with("signed-update-mark") == false; };

    struct Case {
        const char* what;
        std::function<void()> forge;
    };
    const Case cases[] = {
        {"a byte changed in the version file",
         [&] {
             std::string text = genuine;
             text.replace(text.find("9.0.0"), 5, "9.0.1");
             write_file(www / "launcher_version.json", text);
         }},
        {"the version file's signature missing",
         [&] { fs::remove(www / "launcher_version.json.sig"); }},
        {"a signed version file without the package's digest",
         [&] {
             auto record = json::parse_strict(genuine, json::Bom::Forbidden);
             record->erase("sha256");
             write_file(www / "launcher_version.json", json::pretty(*record));
             resign("launcher_version.json", "launcher_version.json", key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.forge();
        EXPECT_EQ(run(trusting, "apply_launcher_update", "{}"), 1);
        EXPECT_TRUE(unchanged());
        write_file(www / "launcher_version.json", genuine);
        write_file(www / "launcher_version.json.sig", genuine_signature);
    }
    EXPECT_EQ(run(trusting, "apply_launcher_update", "{}"), 0);
    EXPECT_EQ(read_file(trusting), program) << "replaced by the signed update";
}

}  // namespace
}  // namespace BraskLauncher::test
