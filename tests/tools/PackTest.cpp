/*
 * Tests publishing by reading the result back with the launcher's own parsers. The fixture builds
 * a small game and valid options in a temporary folder. A test then changes the options, the
 * source or the published folder, scans the source, publishes it, and examines the manifest,
 * catalogue, packages or signatures on disk. Signing tests also call the key and signature
 * functions directly. State carries over only within a test, where a second publication meets the
 * files of the first.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <set>

#include "Pack.h"
#include "Signing.h"
#include "service/Catalogue.h"
#include "service/Manifest.h"
#include "support/TestSupport.h"

namespace BraskLauncher::pack {
namespace {

namespace fs = std::filesystem;

// GoogleTest constructs this fixture anew for each test, so changes to the options or the source
// tree never reach another test.
class PackTest : public ::testing::Test {
  protected:
    PackTest() {
        source = dir.path() / "src";
        test::write_file(source / "bin" / "run.sh", "#!/bin/sh\necho ciao\n");
        fs::permissions(source / "bin" / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
        // Sizes run from 3000 bytes (part0) to 5813 (part29, 3000 + 29 * 97). The letters start
        // again at part26, but the lengths all differ, so no two files have the same content.
        for (int i = 0; i < 30; ++i) {
            test::write_file(source / "data" / ("part" + std::to_string(i) + ".txt"),
                             std::string(3000 + i * 97, static_cast<char>('a' + i % 26)));
        }
        test::write_file(dir.path() / "cover.png",
                         test::read_file(TANDREL_SOURCE_DIR "/demo/artwork/astro-drift-icon.png"));
        options.www = dir.path() / "www";
        options.base_url = "http://127.0.0.1:8787/";
        options.id = "demo";
        options.name = "Demo";
        options.version = "1.0";
        options.executable = "bin/run.sh";
        options.launch_args = {"--finestra"};
        // 16384 bytes against about 132,000 bytes of source, so the game has to be split over
        // several packages.
        options.package_size = 16 * 1024;
        options.cover = dir.path() / "cover.png";
        options.tags = {"Azione"};
        options.source = source;
    }

    // Runs the whole path from options to parsed manifest. It uses EXPECT because ASSERT returns
    // without a value, which a function returning a Manifest can't do. The path read back names
    // "demo", so options.id has to keep the fixture's value.
    service::Manifest publish_and_read() {
        EXPECT_TRUE(check_options(options));
        auto files = scan_source(source);
        EXPECT_TRUE(files);
        auto published = publish(options, *files, nullptr);
        // The streamed part is evaluated only when the check fails, so error() is not called on a
        // successful result.
        EXPECT_TRUE(published) << published.error();
        auto manifest = service::parse_manifest(
            test::read_file(options.www / "games" / "demo" / "manifest.json"));
        EXPECT_TRUE(manifest);
        EXPECT_TRUE(service::validate_manifest(*manifest));
        return *manifest;
    }

    test::TempDir dir;
    fs::path source;
    PublishOptions options;
};

TEST_F(PackTest, round_trip_through_the_launcher_readers) {
    // An older entry for the game sits between two others. Publishing must replace it where it
    // stands and keep both neighbours, which the checks on positions 0, 1 and 2 confirm below.
    test::write_file(options.www / "games.json",
                     R"([{"id":"first"},{"id":"demo","name":"old"},{"id":"last"}])");
    service::Manifest m = publish_and_read();
    EXPECT_EQ(m.version, "1.0");
    EXPECT_EQ(m.executable, "bin/run.sh");
    EXPECT_EQ(m.launch_args, std::vector<std::string>{"--finestra"});
    // The 30 data files and bin/run.sh.
    EXPECT_EQ(m.files.size(), 31u);
    EXPECT_GT(m.packages.size(), 3u);
    std::set<std::string> packaged;
    for (const service::Package& c : m.packages) {
        // Sixteen hexadecimal digits make a 64-bit digest, the length expected when the test
        // doesn't choose a hash.
        EXPECT_EQ(c.hash.size(), 16u);
        EXPECT_EQ(c.size, fs::file_size(options.www / "games" / "demo" / c.name));
        // The package size is a target and not an exact limit: the check leaves 4096 bytes of
        // room, so 20480 bytes in all.
        EXPECT_LE(c.size, options.package_size + 4096) << c.name;
        packaged.insert(c.name);
    }
    for (const service::GameFile& file : m.files)
        EXPECT_TRUE(packaged.contains(std::string(m.package_of(file)))) << file.path;

    auto games = service::parse_catalogue(test::read_file(options.www / "games.json"));
    ASSERT_TRUE(games);
    ASSERT_EQ(games->size(), 3u);
    EXPECT_EQ((*games)[0].id, "first");
    EXPECT_EQ((*games)[2].id, "last");
    const service::Game& demo = (*games)[1];
    EXPECT_EQ(demo.name, "Demo");
    // The base URL in the options ends in a slash, and joining it to the game's folder must not
    // double it.
    EXPECT_EQ(demo.base_url, "http://127.0.0.1:8787/games/demo");
    EXPECT_EQ(demo.cover_image, "http://127.0.0.1:8787/games/demo/cover.png");
    EXPECT_EQ(demo.tags, std::vector<std::string>{"Azione"});
    EXPECT_TRUE(fs::exists(options.www / "games" / "demo" / "cover.png"));
}

TEST_F(PackTest, packages_keep_the_execute_bit_and_fixed_times) {
#ifdef _WIN32
    GTEST_SKIP() << "files here carry no execute bit to keep";
#endif
    service::Manifest m = publish_and_read();
    const std::string package(m.package_of(*m.find_file("bin/run.sh")));
    int error = 0;
    zip_t* archive =
        zip_open((options.www / "games" / "demo" / package).string().c_str(), ZIP_RDONLY, &error);
    ASSERT_TRUE(archive);
    zip_int64_t index = zip_name_locate(archive, "bin/run.sh", 0);
    // A missing name gives -1, which must stop the test here before the cast below turns it into a
    // huge index.
    ASSERT_GE(index, 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &system,
                                     &attributes);
    // The host system says how to read the attributes: for Unix, the file mode is in the upper 16
    // bits.
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    // The source script got only the owner's execute bit, for example 0744 where new files start
    // as 0644. The package is expected to carry 0755, so the mode is made uniform and not copied
    // bit for bit.
    EXPECT_EQ((attributes >> 16) & 0777, 0755u);
    zip_close(archive);
}

TEST_F(PackTest, republishing_is_byte_identical_and_one_change_changes_one_package) {
    service::Manifest first = publish_and_read();
    // The contents are kept in memory because the second publication writes to the same folder.
    std::map<std::string, std::string> bytes;
    for (const service::Package& c : first.packages)
        bytes[c.name] = test::read_file(options.www / "games" / "demo" / c.name);
    service::Manifest again = publish_and_read();
    ASSERT_EQ(again.packages.size(), first.packages.size());
    // A name the first run didn't have would look up an empty string here, so a renamed package
    // fails the comparison as well.
    for (const service::Package& c : again.packages)
        EXPECT_EQ(test::read_file(options.www / "games" / "demo" / c.name), bytes[c.name]);

    // part7.txt shrinks from 3679 bytes to 28. The other files must still stay in the packages
    // they were in: if the gap were filled by moving files up, more than one digest would change.
    test::write_file(source / "data" / "part7.txt", "a different, shorter content");
    // The new version belongs in the manifest; were it to reach the package contents, the count of
    // new digests below would exceed one.
    options.version = "1.1";
    service::Manifest changed = publish_and_read();
    // set_difference needs both ranges sorted, which std::set provides.
    std::set<std::string> before, after;
    for (const service::Package& c : first.packages) before.insert(c.hash);
    for (const service::Package& c : changed.packages) after.insert(c.hash);
    std::vector<std::string> only_after;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(only_after));
    EXPECT_EQ(only_after.size(), 1u);
    EXPECT_EQ(changed.packages.size(), first.packages.size());
    // The package the old content lived in is gone from the published folder.
    for (const service::Package& c : first.packages) {
        // A digest found only in the first manifest belongs to the replaced package.
        if (!after.contains(c.hash)) {
            EXPECT_FALSE(fs::exists(options.www / "games" / "demo" / c.name));
        }
    }
}

TEST_F(PackTest, sha256_digests_on_request) {
    options.hash = "sha256";
    service::Manifest m = publish_and_read();
    EXPECT_EQ(m.hash_algorithm, "sha256");
    // 256 bits written as 64 hexadecimal digits.
    for (const service::Package& c : m.packages) EXPECT_EQ(c.hash.size(), 64u);
}

TEST_F(PackTest, refuses_unsafe_input) {
    PublishOptions bad = options;
    bad.id = "../escape";
    EXPECT_EQ(check_options(bad).error().message, "identificativo del gioco non valido: ../escape");
    // Starting again from the valid options leaves each refusal a single possible cause.
    bad = options;
    bad.executable = "../outside.sh";
    EXPECT_FALSE(check_options(bad));
    bad.executable = "bin/missing.sh";
    EXPECT_FALSE(check_options(bad));
    // This path exists, but it is a folder and not a file that can be run.
    bad.executable = "bin";
    EXPECT_FALSE(check_options(bad));
    // A picture the launcher would not show: not one, or one too large to decode.
    bad = options;
    test::write_file(dir.path() / "icon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    bad.icon = dir.path() / "icon.svg";
    EXPECT_EQ(check_options(bad).error().message,
              "immagine non adatta al launcher (PNG, JPEG, GIF o WebP, al massimo 4096 pixel per "
              "lato e 8 MB): " +
                  bad.icon.string());

    // The link leads to the parent of the source folder. Where links can't be made the test ends
    // early but still counts, since the checks above have already run.
    if (!test::make_folder_link(dir.path(), source / "escape")) return;  // no links here
    auto files = scan_source(source);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, "collegamento che esce dalla cartella: escape");
    // Removes the link itself; the folder it points to stays.
    fs::remove(source / "escape");
    // A link that stays inside the source is accepted, so the refusal above depends on where a
    // link leads and not on its being a link.
    ASSERT_TRUE(test::make_link(source / "bin" / "run.sh", source / "alias.sh"));
    EXPECT_TRUE(scan_source(source));
}

TEST_F(PackTest, a_damaged_publication_folder_is_a_message_not_a_crash) {
    auto files = scan_source(source);
    ASSERT_TRUE(files);
    // A catalogue nested far too deep to be one.
    test::write_file(options.www / "games.json",
                     std::string(100000, '[') + std::string(100000, ']'));
    auto published = publish(options, *files, nullptr);
    ASSERT_FALSE(published);
    EXPECT_NE(published.error().find("games.json non e un elenco JSON valido"), std::string::npos)
        << published.error();
    // A folder where the working package file goes.
    fs::remove(options.www / "games.json");
    // The inner folder matters: a plain remove takes an empty folder away but fails on one with
    // content, so the path stays blocked.
    fs::create_directories(options.www / "games" / "demo" / ".package.zip" / "x");
    published = publish(options, *files, nullptr);
    EXPECT_FALSE(published);
}

TEST_F(PackTest, keys_are_never_replaced_and_signing_wants_sha256) {
    const fs::path keys = dir.path() / "keys";
    auto made = make_key(keys);
    ASSERT_TRUE(made);
    const std::string secret = test::read_file(keys / "publisher.key");
    EXPECT_EQ(test::read_file(keys / "publisher.pub"),
              service::signing::format_public_key(*made) + "\n");
#ifndef _WIN32
    // Mode 0600: only the owner may read or write the secret key.
    EXPECT_EQ(fs::status(keys / "publisher.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    auto again = make_key(keys);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "esiste gia una chiave: " + (keys / "publisher.key").string());
    // The refused call must also leave the existing secret byte for byte as it was.
    EXPECT_EQ(test::read_file(keys / "publisher.key"), secret);

    options.signing_key = *read_key(keys / "publisher.key");
    EXPECT_EQ(check_options(options).error().message,
              "--sign vuole --hash sha256 (un digest xxh64 si falsifica)");
    // With the hash now acceptable, the negative expiry is the only reason left for the next
    // refusal.
    options.hash = "sha256";
    options.expires_days = -1;
    EXPECT_FALSE(check_options(options));
    options.expires_days = 30;
    publish_and_read();
    for (const char* document : {"games.json", "games/demo/manifest.json"}) {
        fs::path signature = options.www / (std::string(document) + ".sig");
        auto statement = service::signing::read_statement(test::read_file(signature));
        ASSERT_TRUE(statement) << document;
        // The role is the document's path below the published folder, the same text used here to
        // find the signature.
        EXPECT_EQ(statement->role, document);
        // Nothing was signed in this folder before, so numbering starts at 1.
        EXPECT_EQ(statement->version, 1u);
        EXPECT_EQ(statement->key_id, made->id);
    }
}

// A publication whose signatures cannot be continued (another key signed them) is refused before
// it writes anything: a document replaced beside its old signature would be refused by launchers.
TEST_F(PackTest, a_publication_that_cannot_be_signed_changes_nothing) {
    options.hash = "sha256";
    options.signing_key = service::signing::generate_key();
    publish_and_read();
    const std::string catalogue = test::read_file(options.www / "games.json");
    const std::string manifest = test::read_file(options.www / "games/demo/manifest.json");
    // Copied before the next line replaces the key, because the last publication has to name it.
    const service::signing::PublicKey old_key = options.signing_key->public_key;
    options.signing_key = service::signing::generate_key();
    options.version = "2.0";
    // With new content and a new version, a publication that did write would alter the manifest,
    // so the comparisons below can tell a refusal from a harmless rewrite.
    test::write_file(source / "data" / "part0.txt", "changed");
    auto files = scan_source(source);
    ASSERT_TRUE(files);
    EXPECT_FALSE(publish(options, *files, nullptr));
    EXPECT_EQ(test::read_file(options.www / "games.json"), catalogue);
    EXPECT_EQ(test::read_file(options.www / "games/demo/manifest.json"), manifest);
    // Naming the earlier key is the only change, and the same scanned files now publish.
    options.previous_key = old_key;
    EXPECT_TRUE(publish(options, *files, nullptr));
    EXPECT_EQ(
        service::parse_manifest(test::read_file(options.www / "games/demo/manifest.json"))->version,
        "2.0");
}

// The version of a new signature follows the one it replaces only when that one is ours: a
// signature planted in the published folder must not choose it, and no version may wrap.
TEST_F(PackTest, signing_continues_only_its_own_signatures_and_never_wraps) {
    const service::signing::SecretKey key = service::signing::generate_key();
    const service::signing::SecretKey stranger = service::signing::generate_key();
    const fs::path document = dir.path() / "games.json";
    const fs::path signature = dir.path() / "games.json.sig";
    test::write_file(document, "[]");
    // Reads the file again on each call, so it reports the signature now on disk.
    auto version = [&] {
        return service::signing::read_statement(test::read_file(signature))->version;
    };
    // Puts a signature with a chosen signer and version in place, made over the text "old" and not
    // over the document's "[]".
    auto plant = [&](const service::signing::SecretKey& by, uint64_t v) {
        test::write_file(signature, service::signing::sign(by, "old", "games.json", v, 0));
    };

    ASSERT_TRUE(sign_beside(document, "games.json", key, 30));
    EXPECT_EQ(version(), 1u);
    plant(key, 41);  // ours, expired and over another document: its version still counts
    ASSERT_TRUE(sign_beside(document, "games.json", key, 30));
    // 41 + 1: the number goes on from the planted signature.
    EXPECT_EQ(version(), 42u);

    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // Each case plants a signature that must not be followed. The last one is correctly signed but
    // has no next version to go to.
    const Case refused[] = {
        {"another key's signature", [&] { plant(stranger, 1000); }},
        {"a signature that is not one", [&] { test::write_file(signature, "{}"); }},
        {"ours at the last version", [&] { plant(key, service::signing::kMaxVersion); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        c.plant();
        // Read after planting, so the check can show that a refusal leaves the file untouched.
        const std::string planted = test::read_file(signature);
        EXPECT_FALSE(sign_beside(document, "games.json", key, 30));
        EXPECT_EQ(test::read_file(signature), planted) << "left as it was";
    }
    // While changing keys, the replaced key's signature is followed when named.
    plant(stranger, 9);
    // The last argument names the replaced key, so version 9 is followed by 10, while the new
    // signature is made with the current key.
    ASSERT_TRUE(sign_beside(document, "games.json", key, 30, stranger.public_key));
    EXPECT_EQ(version(), 10u);
    EXPECT_EQ(service::signing::read_statement(test::read_file(signature))->key_id,
              key.public_key.id);
}

}  // namespace
}  // namespace BraskLauncher::pack
