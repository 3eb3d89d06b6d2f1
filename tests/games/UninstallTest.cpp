/*
 * Drives the uninstall_game call through the app fixture on real folders, then looks at the disk
 * for what went and what stayed. The cases cover an ordinary game folder, one that is itself a
 * link, ids with nothing to remove, malformed ids and a game claimed by another operation. A
 * success carries a null result, a refusal an error text in Italian.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "games/Uninstall.h"
#include "support/AppFixture.h"

namespace BraskLauncher {
namespace {

class UninstallTest : public test::AppFixture {
  protected:
    // No service at all: uninstall must not need one.
    UninstallTest() { service_url = "http://127.0.0.1:9"; }
    std::filesystem::path games() { return games_dir(); }
};

TEST_F(UninstallTest, removes_the_whole_folder_and_nothing_else) {
    namespace fs = std::filesystem;
    auto game = games() / "demo";
    test::write_file(game / "install.json", "{}");
    test::write_file(game / "_chunks" / "p.zip", "x");
    test::write_file(game / "ro" / "save.dat", "x");
    test::write_file(games() / "other" / "install.json", "{}");
    test::write_file(home.path() / "outside" / "keep.txt", "x");
    const bool linked = test::make_folder_link(home.path() / "outside", game / "link");
    fs::permissions(game / "ro" / "save.dat", fs::perms::owner_read);
    // Set after the files are written, which needs the write bit. On POSIX an ordinary user can't
    // delete entries from a folder without it, so removal has to cope with that too.
    fs::permissions(game / "ro", fs::perms::owner_read | fs::perms::owner_exec);

    auto removed = call("uninstall_game", {{"gameId", "demo"}});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, nullptr);
    EXPECT_FALSE(exists(game));
    EXPECT_TRUE(exists(games() / "other" / "install.json"));
    EXPECT_TRUE(exists(home.path() / "outside" / "keep.txt"));
    if (!linked) std::cerr << "not run here: a link inside the game folder (no links)\n";
}

TEST_F(UninstallTest, a_game_folder_that_is_a_link_goes_as_a_link) {
    namespace fs = std::filesystem;
    test::write_file(home.path() / "elsewhere" / "install.json", "{}");
    fs::create_directories(games());
    if (!test::make_folder_link(home.path() / "elsewhere", games() / "linked"))
        GTEST_SKIP() << "this system made no link";
    EXPECT_EQ(*call("uninstall_game", {{"gameId", "linked"}}), nullptr);
    // symlink_status looks at the link itself; a plain exists would follow it and say false for a
    // leftover link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(games() / "linked")));
    EXPECT_TRUE(fs::exists(home.path() / "elsewhere" / "install.json"));
}

TEST_F(UninstallTest, nothing_to_remove_is_success) {
    EXPECT_EQ(*call("uninstall_game", {{"gameId", "never installed"}}), nullptr);
    test::write_file(games() / "afile", "x");
    // A plain file is no game folder: the call succeeds and the file stays.
    EXPECT_EQ(*call("uninstall_game", {{"gameId", "afile"}}), nullptr);
    EXPECT_TRUE(exists(games() / "afile"));
}

TEST_F(UninstallTest, refuses_bad_ids_and_busy_games) {
    test::write_file(data_home() / "Tandrel" / "x", "x");
    for (const char* bad : {"../x", "a/b", "c:", "..", ""}) {
        EXPECT_EQ(call("uninstall_game", {{"gameId", bad}}).error(),
                  "Identificativo del gioco non valido.")
            << bad;
    }
    EXPECT_TRUE(exists(data_home() / "Tandrel" / "x"));

    test::write_file(games() / "busy" / "install.json", "{}");
    {
        // The claim lasts until the block ends. While it lives a second claim on the same id fails
        // and uninstall is refused; after it the same uninstall goes through.
        auto claim = state->busy_games.claim("busy");
        ASSERT_TRUE(claim);
        EXPECT_FALSE(state->busy_games.claim("busy"));
        EXPECT_EQ(call("uninstall_game", {{"gameId", "busy"}}).error(),
                  "Un'operazione su questo gioco e in corso.");
        EXPECT_TRUE(exists(games() / "busy" / "install.json"));
    }
    EXPECT_TRUE(call("uninstall_game", {{"gameId", "busy"}}));
}

}  // namespace
}  // namespace BraskLauncher
