/*
 * Asks for the status of games through the application's own calls, with a local HTTP server
 * standing in for the service. publish() adds a game to the catalogue and the manifest table from
 * which answer() replies, while install() writes the local record and program; status() then
 * compares the two sides. Server and test share those members under one mutex, so a test that
 * changes them while requests may arrive takes the lock first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "games/GameStatus.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"
#include "support/TestHttpServer.h"

namespace BraskLauncher {
namespace {

using test::TestReply;
using test::TestRequest;

// A service that publishes a catalogue and one manifest per game, both changeable by the test.
class GameStatusTest : public test::AppFixture {
  protected:
    GameStatusTest() : server([this](const TestRequest& r) { return answer(r); }) {
        service_url = server.base_url();
    }

    TestReply answer(const TestRequest& r) {
        std::lock_guard lock(mutex);
        if (r.target == "/games.json") {
            ++catalogue_requests;
            return TestReply{.body = catalogue};
        }
        // The target is looked up as it was sent, still percent-encoded, so the keys must be
        // stored in that form.
        auto it = manifests.find(r.target);
        if (it == manifests.end()) return TestReply{.status = 404, .body = "not found"};
        // Only manifests are held back; the catalogue is answered at once even when a delay is
        // set.
        return TestReply{.body = it->second, .head_delay = manifest_delay};
    }

    void publish(const std::string& id, const std::string& manifest) {
        std::lock_guard lock(mutex);
        // The catalogue is kept as the text to be served, so each new game is added by parsing it
        // and writing it out again. It starts as an empty string, which is not valid JSON, hence
        // the separate case.
        Json list = catalogue.empty() ? Json::array() : Json::parse(catalogue);
        list.push_back({{"id", id}, {"baseUrl", server.base_url() + "/g/" + id}});
        catalogue = list.dump();
        std::string path_id = id;
        // Some ids contain spaces: "empty record" is requested as
        // "/g/empty%20record/manifest.json". The loop ends because the replacement has no space in
        // it.
        for (size_t at; (at = path_id.find(' ')) != std::string::npos;)
            path_id.replace(at, 1, "%20");
        manifests["/g/" + path_id + "/manifest.json"] = manifest;
    }

    std::filesystem::path folder(const std::string& id) { return games_dir() / id; }

    // With with_program false the record is there but its executable is not, which is how a broken
    // installation is made.
    void install(const std::string& id, const std::string& record, bool with_program = true) {
        test::write_file(folder(id) / "install.json", record);
        if (with_program) test::write_file(folder(id) / "bin" / "run", "#!/bin/sh\n");
    }

    Json status(const std::string& id) {
        auto result = call("game_status", {{"gameId", id}});
        // A function that returns a value cannot use ASSERT, so a failed call is reported here and
        // a null Json goes back to the caller.
        EXPECT_TRUE(result) << result.error();
        return result.value_or(Json());
    }

    std::mutex mutex;
    std::string catalogue;
    int catalogue_requests = 0;
    std::map<std::string, std::string> manifests;
    std::chrono::milliseconds manifest_delay{0};
    // Declared last, so that it is built after the members its handler uses and destroyed before
    // them.
    test::TestHttpServer server;
};

const std::string kManifest =
    R"({"version":"2.0","executable":"bin/run","chunks":[{"name":"a.zip","hash":"abcd"},{"name":"b.zip","hash":"EF01"}]})";
// The record differs from the manifest in version, in the case of the hashes and in the separator
// of the executable, yet it must count as up to date: hashes compare without regard to case, and
// "bin\run" finds bin/run on each system.
const std::string kRecord =
    R"({"version":"1.0","executable":"bin\\run","chunks":{"a.zip":"ABCD","b.zip":"ef01"}})";

// The page lists the games, then asks for the status of each: one download of the catalogue.
TEST_F(GameStatusTest, the_status_checks_after_a_listing_reuse_its_catalogue) {
    for (int i = 0; i < 30; ++i) publish("game" + std::to_string(i), kManifest);
    ASSERT_TRUE(call("get_games", {}));
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(status("game" + std::to_string(i))["state"], "not_installed");
    // One request for the listing and none for the 30 checks that follow it.
    EXPECT_EQ(catalogue_requests, 1);
    // A game published since the listing is looked up afresh.
    publish("newer", kManifest);
    EXPECT_EQ(status("newer")["state"], "not_installed");
    EXPECT_EQ(catalogue_requests, 2);
}

TEST_F(GameStatusTest, reports_each_state_with_its_fields) {
    struct Case {
        std::string id, manifest, record;
        bool program;
        std::string expected;
    };
    // The third package has no hash and does not appear in the record, which is enough to ask for
    // an update.
    const std::string extra_package =
        R"({"version":"2.0","executable":"bin/run","chunks":[{"name":"a.zip","hash":"abcd"},{"name":"b.zip","hash":"ef01"},{"name":"c.zip"}]})";
    auto listed = [](const std::string& files) {
        // Cuts the closing brace off kRecord, appends the "files" member and closes the object
        // again.
        return kRecord.substr(0, kRecord.size() - 1) + R"(,"files":[)" + files + "]}";
    };
    // Package hashes decide about an update, not versions: "current" is ready with 1.0 against
    // 2.0, while "changed" has 2.0 on both sides but another hash for b.zip. An empty object still
    // counts as an installation, one to repair, whereas a field of the wrong type makes the record
    // unreadable and the game not installed, even with its program in place.
    const Case cases[] = {
        {"fresh", kManifest, "", false,
         R"({"state":"not_installed","installed_version":null,"server_version":"2.0","message":null})"},
        {"current", kManifest, kRecord, true,
         R"({"state":"ready","installed_version":"1.0","server_version":"2.0","message":null})"},
        {"changed", kManifest,
         R"({"version":"2.0","executable":"bin/run","chunks":{"a.zip":"abcd","b.zip":"0000"}})",
         true,
         R"({"state":"needs_update","installed_version":"2.0","server_version":"2.0","message":null})"},
        {"grown", extra_package, kRecord, true,
         R"({"state":"needs_update","installed_version":"1.0","server_version":"2.0","message":null})"},
        {"broken", kManifest, kRecord, false,
         R"({"state":"needs_repair","installed_version":"1.0","server_version":"2.0","message":null})"},
        {"empty record", kManifest, "{}", true,
         R"({"state":"needs_repair","installed_version":"","server_version":"2.0","message":null})"},
        {"damaged record", kManifest, R"({"version":null})", true,
         R"({"state":"not_installed","installed_version":null,"server_version":"2.0","message":null})"},
        // The list of files is not kept, but it is checked as strictly as an install checks it.
        {"listed files", kManifest, listed(R"("bin/run","data/a")"), true,
         R"({"state":"ready","installed_version":"1.0","server_version":"2.0","message":null})"},
        {"damaged list", kManifest, listed(R"("bin/run",null)"), true,
         R"({"state":"not_installed","installed_version":null,"server_version":"2.0","message":null})"},
        {"list of lists", kManifest, listed(R"(["bin/run"])"), true,
         R"({"state":"not_installed","installed_version":null,"server_version":"2.0","message":null})"},
    };
    for (const auto& c : cases) {
        publish(c.id, c.manifest);
        // An empty record text means that nothing is installed, not that an empty file is written.
        if (!c.record.empty()) install(c.id, c.record, c.program);
    }
    // The dumped text is compared, so the order of the fields and the explicit nulls are checked
    // along with the values.
    for (const auto& c : cases) EXPECT_EQ(status(c.id).dump(), c.expected) << c.id;
}

TEST_F(GameStatusTest, a_program_that_launching_would_refuse_needs_repair) {
    namespace fs = std::filesystem;
    publish("dir", kManifest);
    test::write_file(folder("dir") / "install.json", kRecord);
    // A folder stands where the program should be, so a check that the path merely exists would
    // wrongly pass.
    fs::create_directories(folder("dir") / "bin" / "run");
    // A path that is not a safe relative one, even though the file is there.
    publish("absolute", kManifest);
    test::write_file(folder("absolute") / "install.json",
                     Json{{"version", "1.0"},
                          {"executable", test::kAbsoluteProgram},
                          {"chunks", {{"a.zip", "ABCD"}, {"b.zip", "ef01"}}}}
                         .dump());
    // A program reached through a link.
    publish("linked", kManifest);
    // Writing the record first creates the game folder in which the link is made below.
    test::write_file(folder("linked") / "install.json", kRecord);
    test::write_file(home.path() / "elsewhere" / "run", "#!/bin/sh\n");
    std::vector<std::string> ids = {"dir", "absolute"};
    // The link case joins the list only where the system allowed the link to be made; the other
    // two are checked regardless.
    if (test::make_folder_link(home.path() / "elsewhere", folder("linked") / "bin"))
        ids.push_back("linked");
    for (const std::string& id : ids) EXPECT_EQ(status(id)["state"], "needs_repair") << id;
}

#ifndef _WIN32
// Status gives the verdict launching gives: a folder that others may write is never offered to
// play, online or offline, and the text says why.
TEST_F(GameStatusTest, a_folder_others_may_change_is_unsafe_as_launching_finds_it) {
    namespace fs = std::filesystem;
    // Version and hashes match the manifest, so nothing but the folder's rights can change the
    // verdict.
    const std::string kSameRecord =
        R"({"version":"2.0","executable":"bin/run","chunks":{"a.zip":"abcd","b.zip":"EF01"}})";
    publish("shared", kManifest);
    install("shared", kSameRecord);
    // The game is ready before the change, which ties the later "unsafe" to the added write
    // permission alone.
    ASSERT_EQ(status("shared")["state"], "ready");
    fs::permissions(folder("shared"), fs::perms::others_write, fs::perm_options::add);
    const Json found = status("shared");
    EXPECT_EQ(found["state"], "unsafe");
    auto launched = call("launch_game", {{"gameId", "shared"}});
    ASSERT_FALSE(launched);
    // Status must repeat the launch error word for word, so that the page and a refused launch
    // give the same reason.
    EXPECT_EQ(found["message"], launched.error());
    EXPECT_NE(launched.error().find("non e sicura"), std::string::npos) << launched.error();
    auto offline = call("offline_games", nullptr);
    ASSERT_TRUE(offline);
    ASSERT_EQ(offline->size(), 1u);
    EXPECT_EQ((*offline)[0]["state"], "unsafe");
    EXPECT_EQ((*offline)[0]["message"], launched.error());
}
#endif

TEST_F(GameStatusTest, the_record_is_read_before_the_manifest_is_fetched) {
    publish("slow", kManifest);
    install("slow", kRecord);
    {
        std::lock_guard lock(mutex);
        manifest_delay = std::chrono::milliseconds(600);
    }
    // The record goes while the manifest is on its way: the answer is about the record as read.
    std::thread remover([&] {
        // Half of the 600 ms delay: late enough for the record to have been read, early enough for
        // the manifest still to be under way. If the record were read after the manifest, the
        // state would be "not_installed".
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::filesystem::remove(folder("slow") / "install.json");
    });
    auto state = status("slow");
    // The thread is joined before the check, so it has finished with the fixture when the test
    // ends.
    remover.join();
    EXPECT_EQ(state["state"], "ready");
}

TEST_F(GameStatusTest, an_unreachable_manifest_keeps_an_installed_game_playable) {
    publish("offline", kManifest);
    publish("never", kManifest);
    publish("gone", kManifest);
    {
        std::lock_guard lock(mutex);
        // Only the manifests go. The catalogue still lists the three games, so each is found and
        // then gets a 404 for its manifest.
        manifests.clear();
    }
    install("offline", kRecord);
    install("gone", kRecord, false);
    EXPECT_EQ(
        status("offline").dump(),
        R"({"state":"offline_ready","installed_version":"1.0","server_version":null,"message":"File del gioco non trovati sul server."})");
    // A missing program outweighs the missing manifest: without it the game cannot be played
    // offline either.
    EXPECT_EQ(status("gone")["state"], "needs_repair");
    EXPECT_EQ(
        status("never").dump(),
        R"({"state":"error","installed_version":null,"server_version":null,"message":"File del gioco non trovati sul server."})");
}

TEST_F(GameStatusTest, a_game_missing_from_the_catalogue_or_no_service_fails_the_call) {
    publish("known", kManifest);
    // Ids are matched with regard to case, so "KNOWN" does not find "known".
    EXPECT_EQ(call("game_status", {{"gameId", "KNOWN"}}).error(), "Gioco non trovato.");
    // Nothing listens on this port, so the catalogue itself cannot be fetched. The call then fails
    // as a whole although the game is installed, unlike a missing manifest, which still yields a
    // state.
    point_at("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
    install("known", kRecord);
    EXPECT_EQ(call("game_status", {{"gameId", "known"}}).error(),
              "Server non raggiungibile. Controlla la connessione.");
}

}  // namespace
}  // namespace BraskLauncher
