// Answers and local files that are endless, huge, deeply nested or of the wrong kind: each ends in
// the text its document's rules give, never in an abort or an endless wait.

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "games/InstallRecord.h"
#include "support/AppFixture.h"
#include "support/PublishedGame.h"
#include "support/TestHttpServer.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using test::TestReply;
using test::TestRequest;

class BoundedInputTest : public test::AppFixture {
  protected:
    BoundedInputTest()
        : server([this](const TestRequest& r) {
              std::lock_guard lock(mutex);
              auto it = replies.find(r.target);
              return it == replies.end() ? TestReply{.status = 404} : it->second;
          }) {
        service_url = server.base_url();
    }

    void answer(const std::string& target, TestReply reply) {
        std::lock_guard lock(mutex);
        replies[target] = std::move(reply);
    }

    std::mutex mutex;
    std::map<std::string, TestReply> replies;
    test::TestHttpServer server;
};

TEST_F(BoundedInputTest, hostile_answers_end_in_the_documents_own_texts) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string catalogue =
        R"([{"id":"demo","baseUrl":")" + server.base_url() + R"(/g/demo"}])";
    struct Case {
        const char* name;
        std::string target;
        TestReply reply;
        const char* command;
        Json args;
        std::string expected;
    };
    const Case cases[] = {
        {"an endless script answer",
         "/api/get_online_players.php",
         {.body = std::string(65536, ' '), .endless = true},
         "online_players",
         nullptr,
         "Risposta del server non valida."},
        {"a script answer over its limit",
         "/api/get_online_players.php",
         {.body = R"({"online_players":1,"x":")" + std::string(2 << 20, 'x') + R"("})"},
         "online_players",
         nullptr,
         "Risposta del server non valida."},
        {"a deeply nested script answer",
         "/api/get_online_players.php",
         {.body = deep},
         "online_players",
         nullptr,
         "Risposta del server non valida."},
        {"an endless catalogue",
         "/games.json",
         {.body = "[" + std::string(1 << 20, ' '), .endless = true},
         "get_games",
         nullptr,
         "L'elenco dei giochi non e valido."},
        {"a deeply nested catalogue",
         "/games.json",
         {.body = deep},
         "get_games",
         nullptr,
         "L'elenco dei giochi non e valido."},
        {"an endless launcher record",
         "/launcher_version.json",
         {.body = std::string(65536, ' '), .endless = true},
         "check_launcher_update",
         nullptr,
         "Informazioni di versione non valide."},
        {"a deeply nested manifest",
         "/g/demo/manifest.json",
         {.body = deep},
         "install_game",
         {{"gameId", "demo"}},
         "Il manifest del gioco non e valido."},
        // Sizes whose sum wraps to 0 would plan nothing and pass the space check.
        {"two packages of 2^63 bytes",
         "/g/demo/manifest.json",
         {.body = R"({"executable":"run","chunks":[
                {"name":"a.zip","hash":"0123456789abcdef","size":9223372036854775808},
                {"name":"b.zip","hash":"0123456789abcdef","size":9223372036854775808}]})"},
         "install_plan",
         {{"gameId", "demo"}},
         "Il manifest del gioco non e valido."},
        {"a package past 64 GiB",
         "/g/demo/manifest.json",
         {.body = R"({"executable":"run","chunks":[
                {"name":"a.zip","hash":"0123456789abcdef","size":68719476737}]})"},
         "install_game",
         {{"gameId", "demo"}},
         "Il manifest del gioco non e valido."},
    };
    answer("/games.json", TestReply{.body = catalogue});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.target, c.reply);
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        answer("/games.json", TestReply{.body = catalogue});
    }
}

#ifndef _WIN32
// A package never grows past the size its manifest declares: the transfer stops there and the
// package counts as damaged (each of the three attempts). Not run under wine: after the test
// above, the test process there ends silently (exit status 0) in the middle of this one, also
// with an overlong answer of announced length; the same bound is checked there on the launcher's
// update package (SelfUpdateTest).
TEST_F(BoundedInputTest, a_package_longer_than_declared_is_stopped_as_damaged) {
    answer("/games.json",
           TestReply{.body = R"([{"id":"demo","baseUrl":")" + server.base_url() + R"(/g/demo"}])"});
    answer("/g/demo/manifest.json",
           TestReply{.body = R"({"executable":"run","hashAlgorithm":"xxh64",
                               "chunks":[{"name":"p.zip","hash":"0123456789abcdef","size":100}]})"});
    answer("/g/demo/p.zip", TestReply{.body = std::string(1 << 20, 'z'), .endless = true});
    auto result = call("install_game", {{"gameId", "demo"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Il file p.zip e danneggiato (controllo non superato).");
    EXPECT_FALSE(fs::exists(games_dir() / "demo" / "_chunks" / "p.zip"));
}
#endif

// A publisher's declared size that is off by a few bytes either way is left to the digest.
class DeclaredSizeTest : public test::PublishedGame {};

TEST_F(DeclaredSizeTest, a_size_off_by_a_few_bytes_installs_when_the_digest_holds) {
    publish("1.0", v1);
    for (int64_t off : {-7, 7}) {
        SCOPED_TRACE(off);
        fs::remove_all(game());
        manifest["chunks"][0]["size"] = manifest["chunks"][0]["size"].get<int64_t>() + off;
        EXPECT_TRUE(install());
        manifest["chunks"][0]["size"] = manifest["chunks"][0]["size"].get<int64_t>() - off;
    }
}

TEST_F(BoundedInputTest, local_files_of_the_wrong_kind_read_as_absent) {
    // Settings that are a folder: empty settings, no abort.
    fs::create_directories(settings_path());
    EXPECT_EQ(app::load_settings(), app::Settings{});
    // A record that is a folder: no record, so not installed.
    const fs::path game = games_dir() / "demo";
    fs::create_directories(game / "install.json");
    EXPECT_FALSE(games::read_install_record(game));
    EXPECT_EQ(call("launch_game", {{"gameId", "demo"}}).error(), "Il gioco non e installato.");
    answer("/games.json",
           TestReply{.body = R"([{"id":"demo","baseUrl":")" + server.base_url() + R"(/g/demo"}])"});
    answer("/g/demo/manifest.json",
           TestReply{.body = R"({"executable":"run","chunks":[{"name":"p.zip"}]})"});
    EXPECT_EQ((*call("game_status", {{"gameId", "demo"}}))["state"], "not_installed");
}

}  // namespace
}  // namespace BraskLauncher
