// Installed games listed without the service: the kept catalogue and the game folders.

#include <gtest/gtest.h>

#include "app/OfflineCatalogue.h"
#include "app/Startup.h"
#include "support/PublishedGame.h"
#include "support/ReferenceService.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

class OfflineGames : public test::PublishedGame {
  protected:
    // Each listed game as "id name state".
    std::vector<std::string> listed() {
        auto games = call("offline_games");
        EXPECT_TRUE(games) << games.error();
        std::vector<std::string> out;
        for (const Json& g : games.value_or(Json::array())) {
            out.push_back(g["id"].get<std::string>() + " " + g["name"].get<std::string>() + " " +
                          g["state"].get<std::string>());
        }
        return out;
    }
};

TEST_F(OfflineGames, installed_games_are_listed_from_the_disk_and_the_kept_catalogue) {
    EXPECT_TRUE(listed().empty()) << "nothing installed, no catalogue kept: no error";
    publish("1.0", v1);
    ASSERT_TRUE(call("get_games"));
    ASSERT_TRUE(install());
    // Another game, no longer in the catalogue, whose program is gone; one whose record is
    // damaged; folders that are no installed game.
    for (const char* id : {"gone", "broken"}) fs::create_directories(games_dir() / id);
    auto record = *games::read_install_record(game());
    ASSERT_TRUE(games::write_install_record(games_dir() / "gone", record));
    test::write_file(games_dir() / "broken" / "install.json", "{not json");
    fs::create_directories(games_dir() / "half" / "_chunks");
    fs::create_directories(games_dir() / "bad..id");
    test::write_file(games_dir() / "bad..id" / "install.json", "{}");
    test::write_file(games_dir() / "file", "x");

    // A restart, with the service gone: the kept catalogue names the game.
    service_url = "http://127.0.0.1:" + std::to_string(test::free_loopback_port());
    make_state({});
    EXPECT_EQ(listed(), (std::vector<std::string>{"demo Demo ready", "broken broken needs_repair",
                                                  "gone gone needs_repair"}));
    auto games = *call("offline_games");
    Json kept = service::to_json(app::read_offline_catalogue().at(0));
    kept["state"] = "ready";
    EXPECT_EQ(games[0].dump(), kept.dump()) << "the catalogue's keys as get_games gives them";
    EXPECT_EQ(
        games[1].dump(),
        R"({"id":"broken","name":"broken","version":"","description":"","coverImage":"","icon":"","baseUrl":"","tags":[],"status":"","state":"needs_repair"})");

    // A damaged kept catalogue is no error: the games are listed by id.
    test::write_file(app::offline_catalogue_path(), "[{\"id\":");
    EXPECT_EQ(listed(), (std::vector<std::string>{"broken broken needs_repair", "demo demo ready",
                                                  "gone gone needs_repair"}));
}

// Listed for playing offline, the launcher reports nothing at closing until the service answers.
TEST_F(OfflineGames, nothing_is_reported_while_offline) {
    make_state({std::nullopt, "mario", "token"});
    auto reports = [&] {
        app::on_close_requested(*state);
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.target == "/api/update_status.php";
        return n;
    };
    ASSERT_TRUE(call("offline_games"));
    EXPECT_EQ(reports(), 0u);
    publish("1.0", v1);
    ASSERT_TRUE(call("get_games"));
    EXPECT_EQ(reports(), 1u);
}

}  // namespace
}  // namespace BraskLauncher
