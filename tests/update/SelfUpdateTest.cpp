// The launcher replacing itself: what is checked before anything changes, and what a crash at
// any moment leaves behind.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/Digest.h"
#include "platform/Files.h"
#include "support/AppFixture.h"
#include "support/TestHttpServer.h"
#include "support/ZipBuilder.h"
#include "update/Leftovers.h"
#include "update/SelfUpdate.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TestReply;
using test::TestRequest;

std::string sha256_of(std::string_view bytes) {
    Digest digest(HashKind::Sha256);
    digest.update(bytes);
    return digest.hex();
}

// Every regular file below a folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        // Folders are passed over, so two snapshots can be equal while an empty folder or a
        // permission differs.
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = test::read_file(e.path());
    }
    return files;
}

constexpr std::string_view kOldLauncher = "#!/bin/sh\necho old\n";
#ifdef _WIN32
// A small Windows program that leaves cwd.txt in its working folder.
const std::string kNewLauncher = test::read_file(TEST_GAME);
const std::string kStartedMark = "cwd.txt";
const std::string kExe = ".exe";
#else
// The script writes into its working folder, so the mark appearing in the program folder shows
// both that the new launcher ran and where it was started.
const std::string kNewLauncher = "#!/bin/sh\necho new > started.txt\n";
const std::string kStartedMark = "started.txt";
const std::string kExe;
#endif
const std::string kLauncher = "launcher" + kExe;

// Gives each test an old installation under home/app, a local service that publishes a newer
// package, and an empty temporary folder under home/tmp. Tests change what is published by setting
// the fields below under the mutex, run update(), and then compare the folders on disk.
class SelfUpdateTest : public test::AppFixture {
  protected:
    SelfUpdateTest()
        : server([this](const TestRequest& r) { return answer(r); }),
          // The launcher programs a test starts find the service as a player's would.
          program_env("TANDREL_BASE_URL", server.base_url()),
          tmp_env(test::kTempVariable, (home.path() / "tmp").string()) {
        service_url = server.base_url();
        fs::create_directories(home.path() / "tmp");
        test::write_file(app() / kLauncher, kOldLauncher);
        // The old launcher must be executable to pass for an installed program.
        fs::permissions(app() / kLauncher, fs::perms::owner_all);
        test::write_file(app() / "data" / "page.txt", "old page");
        // 0100755 marks a regular file with mode 755. The package replaces the launcher and
        // page.txt and adds extra.txt, which the old installation does not have.
        publish({{kLauncher, kNewLauncher, ZIP_CM_DEFLATE, 0100755},
                 {"data/page.txt", "new page"},
                 {"data/extra.txt", "new extra"}});
    }

    // Answers the service's requests while holding the mutex, as tests change the same fields from
    // their own thread. A test must therefore not hold the mutex while it calls update(), or the
    // answer would wait for the test and the test for the answer.
    TestReply answer(const TestRequest& r) {
        std::lock_guard lock(mutex);
        requests.push_back(r.target);
        if (r.target == "/launcher_version.json") {
            // The record is built anew for each request, so a changed download_path or
            // published_sha takes effect at the next update without restarting the server.
            return TestReply{.body = R"({"version":"9.0.0","downloadUrl":")" + server.base_url() +
                                     download_path + R"(","sha256":")" + published_sha + R"("})"};
        }
        if (r.target == "/away") {
            // Somewhere plain http may not deliver from (not 127.0.0.0/8), yet still this machine.
            return TestReply{
                .status = 302,
                .headers = {
                    {"Location", "http://0.0.0.0:" + std::to_string(server.port()) + "/pkg.zip"}}};
        }
        if (r.target == "/hop")  // a relative redirect to an address the rule trusts
            return TestReply{.status = 302, .headers = {{"Location", "pkg.zip"}}};
        if (r.target == "/pkg.zip")
            return TestReply{.body = package, .content_type = "application/zip"};
        if (r.target == "/endless.zip") {
#ifdef _WIN32
            // See BoundedInputTest: under wine the overlong package is announced instead.
            return TestReply{.body = package + std::string(2 << 20, 'z'),
                             .content_type = "application/zip"};
#else
            // The body starts with the genuine package and then does not end, so only the size
            // bound can stop the download.
            return TestReply{.body = package, .content_type = "application/zip", .endless = true};
#endif
        }
        return TestReply{.status = 404};
    }

    // Packs the entries and publishes the archive with its matching digest. A test that wants a
    // wrong digest must set published_sha after this call, since the call overwrites it. The
    // archive lies beside the program folder, not in it, so snapshots of app() do not see it.
    void publish(const std::vector<test::ZipEntry>& entries) {
        auto zip = home.path() / "pkg.zip";
        ASSERT_TRUE(test::write_zip(zip, entries));
        std::lock_guard lock(mutex);
        package = test::read_file(zip);
        // Package and digest change under one lock, so no answer pairs a new digest with old
        // bytes.
        published_sha = sha256_of(package);
    }

    // Runs one whole update and waits for its result. The executable is set here whatever the
    // caller passed, so a test cannot aim the update at the real test program by leaving it out.
    Result<void> update(update::SelfUpdateOptions options = {}) {
        options.executable = app() / kLauncher;
        return test::run_sync(
            runtime, update::apply_launcher_update(client, *state->publisher, runtime, options));
    }

    fs::path app() {
        return home.path() / "app";
    }

    // Guards the package, its digest, the download path and the request list, which the server's
    // handler and the test both use.
    std::mutex mutex;
    std::string package;
    std::string published_sha;
    std::string download_path = "/pkg.zip";
    std::vector<std::string> requests;
    // Declared after the mutex and the strings its handler uses, so they exist before the first
    // request and outlive the server. program_env comes later because it needs the server's
    // address.
    test::TestHttpServer server;
    test::ScopedEnv program_env;
    test::ScopedEnv tmp_env;
};

TEST_F(SelfUpdateTest, replaces_the_files_keeps_the_previous_executable_and_starts_the_new_one) {
    ASSERT_TRUE(update());
    EXPECT_TRUE(test::read_file(app() / kLauncher) == kNewLauncher);
    // A successful update leaves the previous launcher under ".old"; removing it is the work of
    // remove_update_leftovers, not of the update.
    EXPECT_EQ(test::read_file(app() / (kLauncher + ".old")), kOldLauncher);
    EXPECT_EQ(test::read_file(app() / "data" / "page.txt"), "new page");
    EXPECT_EQ(test::read_file(app() / "data" / "extra.txt"), "new extra");
    // The new launcher runs as a process of its own, so its mark may appear after update() has
    // returned. The wait lasts at most 100 times 20 ms, about two seconds.
    for (int i = 0; i < 100 && !fs::exists(app() / kStartedMark); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(app() / kStartedMark));
    // Nothing of the update's own folders is left behind.
    EXPECT_TRUE(fs::is_empty(home.path() / "tmp"));
    for (auto& e : fs::directory_iterator(app()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tandrel"));
}

TEST_F(SelfUpdateTest, a_redirect_to_a_trusted_address_is_followed) {
    {
        std::lock_guard lock(mutex);
        // The record now names /hop, which redirects to the relative "pkg.zip"; that resolves to
        // /pkg.zip on the same server.
        download_path = "/hop";
    }
    ASSERT_TRUE(update());
    EXPECT_TRUE(test::read_file(app() / kLauncher) == kNewLauncher);
}

// Each case must fail with its own message and leave the files, their contents and the temporary
// folder as before. The cases fail at different points: three after the package has arrived, and
// one at a redirect, before any package is asked for.
TEST_F(SelfUpdateTest, refusals_leave_the_program_folder_as_it_was) {
    struct Case {
        const char* name;
        std::vector<test::ZipEntry> entries;
        std::string download_path;
        bool wrong_digest;
        const char* error;
    };
    const Case cases[] = {
        {"a package without the launcher",
         {{"data/page.txt", "new page"}},
         "/pkg.zip",
         false,
         "Il pacchetto scaricato non e valido."},
        {"a folder named like the launcher",
         {{kLauncher + "/", ""}, {kLauncher + "/x", "x"}},
         "/pkg.zip",
         false,
         "Il pacchetto scaricato non e valido."},
        {"bytes that are not the published ones",
         {{kLauncher, "#!/bin/sh\n"}},
         "/pkg.zip",
         true,
         "Il pacchetto scaricato non e valido."},
        {"a redirect to an address plain http may not use",
         {{kLauncher, "#!/bin/sh\n"}},
         "/away",
         false,
         "Impossibile scaricare l'aggiornamento."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.entries);
        {
            std::lock_guard lock(mutex);
            download_path = c.download_path;
            // This has to follow publish, which has just stored the matching digest. The
            // replacement has the length of a SHA-256 in hex, so the record itself stays well
            // formed and only the comparison with the package can fail.
            if (c.wrong_digest) published_sha = std::string(64, '0');
            // Only requests of the present case may count below.
            requests.clear();
        }
        const auto before = snapshot(app());
        auto result = update();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(snapshot(app()), before);
        EXPECT_TRUE(fs::is_empty(home.path() / "tmp"));
        // Taken only once the update is over, because the server needs the same mutex to answer.
        std::lock_guard lock(mutex);
        // A refused package is fetched exactly once, without a second try. For "/away" the count
        // of 0 shows that the redirect target was not contacted, not merely that its bytes were
        // thrown away.
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "/pkg.zip"),
                  c.download_path == "/away" ? 0 : 1);
    }
}

// Whatever breaks the work, an error or an exception at any step, every replaced file returns.
TEST_F(SelfUpdateTest, an_exception_at_any_step_puts_everything_back) {
    // The steps stand in the order staged, file placed, previous named, placed. One program folder
    // serves all four rounds: since each must restore it fully, the next starts from the same
    // state.
    for (const char* step :
         {"update-staged", "update-file-placed", "update-previous-named", "update-placed"}) {
        SCOPED_TRACE(step);
        const auto before = snapshot(app());
        update::SelfUpdateOptions options;
        options.on_step = [step](std::string_view at) {
            // Thrown from inside the update's own work, so the update has to undo its changes and
            // turn the exception into an error result rather than let it reach the caller.
            if (at == step) throw std::runtime_error("broken on purpose");
        };
        auto result = update(options);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Errore interno durante l'aggiornamento.");
        EXPECT_EQ(snapshot(app()), before);
        EXPECT_TRUE(fs::is_empty(home.path() / "tmp"));
    }
}

TEST_F(SelfUpdateTest, a_package_that_grows_past_its_bound_is_stopped_and_refused) {
    {
        std::lock_guard lock(mutex);
        download_path = "/endless.zip";
    }
    const auto before = snapshot(app());
    update::SelfUpdateOptions options;
    // 1 << 20 is 1048576 bytes. The Windows answer adds 2 << 20, or 2097152, bytes to the package
    // and so passes the bound as well.
    options.max_package_bytes = 1 << 20;
    auto result = update(options);
    ASSERT_FALSE(result);
    // The same text as for a wrong digest: the user is not told which check refused the package.
    EXPECT_EQ(result.error(), "Il pacchetto scaricato non e valido.");
    EXPECT_EQ(snapshot(app()), before);
    EXPECT_TRUE(fs::is_empty(home.path() / "tmp"));
}

TEST_F(SelfUpdateTest, a_link_entry_in_the_package_is_left_out) {
    // 0120777 marks a symbolic link, whose content is its target. The target would lead out of the
    // program folder, so the entry is dropped while the others are still installed.
    publish({{kLauncher, kNewLauncher, ZIP_CM_DEFLATE, 0100755},
             {"data/page.txt", "new page"},
             {"data/link", "../../outside", ZIP_CM_STORE, 0120777}});
    ASSERT_TRUE(update());
    EXPECT_EQ(test::read_file(app() / "data" / "page.txt"), "new page");
    // The link would probably dangle, and a plain exists would then report it as absent even if it
    // had been made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(app() / "data" / "link")));
}

TEST_F(SelfUpdateTest, the_temporary_folder_is_made_when_missing_and_a_file_there_is_an_error) {
    test::write_file(home.path() / "not-a-folder", "x");
    {
        // Lives only inside this block, so the override is gone before missing_tmp sets the same
        // variable.
        test::ScopedEnv file_tmp(test::kTempVariable, (home.path() / "not-a-folder").string());
        const auto before = snapshot(app());
        auto result = update();
        ASSERT_FALSE(result);
        // Only the start of the message is compared; the text after the colon is free to vary.
        EXPECT_TRUE(result.error().starts_with("Cartella temporanea non creata: "))
            << result.error();
        EXPECT_EQ(snapshot(app()), before);
    }
    // Neither "new" nor "new/tmp" exists, so the update has to create both levels.
    test::ScopedEnv missing_tmp(test::kTempVariable, (home.path() / "new" / "tmp").string());
    ASSERT_TRUE(update());
    EXPECT_TRUE(fs::is_directory(home.path() / "new" / "tmp"));
    EXPECT_TRUE(test::read_file(app() / kLauncher) == kNewLauncher);
}

#ifndef _WIN32
// Windows gives every user a temporary folder of their own.
TEST_F(SelfUpdateTest, a_shared_update_folder_made_by_someone_else_is_never_used) {
    // The old fixed name, made first by another user, holding a link meant to be written through.
    const fs::path shared = home.path() / "tmp" / "TandrelUpdate";
    fs::create_directories(shared);
    test::write_file(home.path() / "victim.txt", "do not touch");
    fs::create_symlink(home.path() / "victim.txt", shared / "update.zip");
    // Giving a folder to another user normally needs root, so this test has to run with that
    // right.
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(update());
    EXPECT_EQ(test::read_file(home.path() / "victim.txt"), "do not touch");
    // The link is still there: the update neither wrote through it nor cleared the folder to use
    // it.
    EXPECT_TRUE(fs::is_symlink(shared / "update.zip"));
    EXPECT_TRUE(test::read_file(app() / kLauncher) == kNewLauncher);
}
#endif

// A launcher killed at any moment of its update leaves a complete program at its path, and its
// next start settles what is left.
TEST_F(SelfUpdateTest, a_crash_at_any_point_leaves_a_runnable_launcher) {
    // The crash has to happen in a real process, so the built command line program plays the old
    // launcher and updates itself.
    const fs::path cli = app() / ("tandrel-cli" + kExe);
    const std::string old_cli = test::read_file(TANDREL_CLI);
    for (const char* point :
         {"update-staged", "update-file-placed:1", "update-previous-named", "update-placed"}) {
        SCOPED_TRACE(point);
        // A crashed round may leave staging folders and a ".old" file, so each round begins with
        // an empty program folder. This also makes data/page.txt a new file here, not a
        // replacement.
        fs::remove_all(app());
        test::write_file(cli, old_cli);
        fs::permissions(cli, fs::perms::owner_all);
        publish({{"tandrel-cli" + kExe, kNewLauncher, ZIP_CM_DEFLATE, 0100755},
                 {"data/page.txt", "new page"}});
        {
            // Set for this one run only; otherwise the later "--help" start would inherit the
            // crash point. The child finds the test's service through TANDREL_BASE_URL, which the
            // fixture has set.
            test::ScopedEnv crash("TANDREL_CRASH_AT", point);
            ASSERT_EQ(test::run_program(cli, {"apply_launcher_update"}), 137);
        }

        std::string now = test::read_file(cli);
        if (!platform::running_program_can_be_replaced() && !fs::exists(cli)) {
            // Where a running program's file cannot be replaced, it steps aside by rename before
            // the new one takes its name: between the two renames the old program is whole under
            // ".old", and settling puts it back.
            EXPECT_EQ(std::string_view(point), "update-previous-named");
            EXPECT_TRUE(test::read_file(app() / ("tandrel-cli" + kExe + ".old")) == old_cli);
            now = old_cli;
        } else {
            EXPECT_TRUE(platform::is_runnable_program(cli));
            // Either version will do, as long as it is whole; a mixture or a cut file matches
            // neither.
            EXPECT_TRUE(now == old_cli || now == kNewLauncher);
        }
        // The second condition matters after the branch above: there now holds the old program's
        // bytes although no file stands at its path, so nothing could be started and the settling
        // must be called directly.
        if (now == old_cli && fs::exists(cli)) {
            // The command line settles its own leftovers when it next starts (the new one here
            // is a stand-in script).
            EXPECT_EQ(test::run_program(cli, {"--help"}), 0);
        } else {
            update::remove_update_leftovers(app(),
                                            "tandrel-cli" + kExe);  // as the window program does
        }
        EXPECT_TRUE(platform::is_runnable_program(cli));
        // Settling must not change the version: a launcher already replaced stays new, and one
        // that stepped aside comes back old.
        EXPECT_TRUE(test::read_file(cli) == now);
        EXPECT_FALSE(fs::exists(app() / ("tandrel-cli" + kExe + ".old")));
        for (auto& e : fs::directory_iterator(app()))
            EXPECT_FALSE(e.path().filename().string().starts_with(".tandrel"));
    }
}

}  // namespace
}  // namespace BraskLauncher
