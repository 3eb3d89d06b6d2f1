#include <gtest/gtest.h>

#include <iostream>

#include "games/GameFolderList.h"
#include "games/PlayerDataRemoval.h"
#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecord =
    R"({"version":"1","executable":"run","launch_args":[],"chunks":{},"files":[]})";

// The player's data as the uninstaller finds it: a games folder shared with other programs, the
// default games folder, the settings, and the launcher's list of the folders it made.
class PlayerDataRemovalTest : public ::testing::Test {
  protected:
    fs::path local() const { return dir.path() / "local"; }
    fs::path roaming() const { return dir.path() / "roaming"; }
    fs::path shared() const { return dir.path() / "Giochi"; }
    void list(std::initializer_list<fs::path> folders) {
        ASSERT_TRUE(games::write_game_folder_list(games::game_folder_list_path(local()), folders));
    }
    test::TempDir dir;
};

TEST_F(PlayerDataRemovalTest, only_listed_folders_with_the_launchers_record_go) {
    // Listed and the launcher's: a deep game with a read-only file and a link out of it.
    const fs::path mine = shared() / "mine";
    fs::path deep = mine;
    for (int i = 0; i < 30; ++i) deep /= "cartella-" + std::to_string(i);
    test::write_file(mine / "install.json", kRecord);
    test::write_file(deep / "save.dat", "x");
    fs::permissions(deep / "save.dat", fs::perms::owner_read);
    test::write_file(dir.path() / "outside" / "keep.txt", "x");
    const bool links = test::make_folder_link(dir.path() / "outside", mine / "link-out");
    // Not listed: another store's game and another program's downloads.
    test::write_file(shared() / "other-store" / "install.json", kRecord);
    test::write_file(shared() / "other-chunks" / "_chunks" / "1.zip", "x");
    // Listed, but its record is no longer the launcher's: only its downloads go.
    test::write_file(shared() / "taken" / "install.json", R"({"version":null})");
    test::write_file(shared() / "taken" / "save.dat", "x");
    test::write_file(shared() / "taken" / "_chunks" / "p.zip", "x");
    // Listed, an install cut short: nothing but downloads.
    test::write_file(shared() / "cut" / "_chunks" / "p.zip.part", "x");
    // Listed, now a link to a folder with a launcher's record elsewhere.
    test::write_file(dir.path() / "target" / "install.json", kRecord);
    if (links) fs::create_directory_symlink(dir.path() / "target", shared() / "linked");
    // Listed, alone in its install folder; and one in the default games folder.
    test::write_file(dir.path() / "Solo" / "only" / "install.json", kRecord);
    const fs::path by_default = local() / "Tandrel" / "Games" / "demo";
    test::write_file(by_default / "install.json", kRecord);
    test::write_file(local() / "Tandrel" / "catalogue.json", "[]");
    test::write_file(roaming() / "Tandrel" / "settings.json", "{}");
    list({mine, shared() / "taken", shared() / "cut", shared() / "linked", shared() / "gone",
          dir.path() / "Solo" / "only", by_default});

    const games::PlayerDataRemoval report = games::remove_player_data(local(), roaming());
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(report.removed, (std::vector<fs::path>{mine, shared() / "cut",
                                                     dir.path() / "Solo" / "only", by_default}));
    EXPECT_EQ(report.left, links ? (std::vector<fs::path>{shared() / "taken", shared() / "linked"})
                                 : (std::vector<fs::path>{shared() / "taken"}));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(shared() / "cut"));
    EXPECT_TRUE(fs::exists(shared() / "other-store" / "install.json"));
    EXPECT_TRUE(fs::exists(shared() / "other-chunks" / "_chunks" / "1.zip"));
    EXPECT_TRUE(fs::exists(shared() / "taken" / "save.dat"));
    EXPECT_FALSE(fs::exists(shared() / "taken" / "_chunks"));
    EXPECT_TRUE(fs::exists(dir.path() / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "target" / "install.json"));
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(shared() / "linked")), links);
    EXPECT_FALSE(fs::exists(dir.path() / "Solo"));  // left empty
    EXPECT_FALSE(fs::exists(local() / "Tandrel"));
    EXPECT_FALSE(fs::exists(roaming() / "Tandrel"));
    if (!links) std::cerr << "not run here: links in and as a game folder (no links)\n";
}

TEST_F(PlayerDataRemovalTest, without_a_list_only_the_launchers_data_folders_go) {
    test::write_file(shared() / "demo" / "install.json", kRecord);
    test::write_file(local() / "Tandrel" / "game_folders.txt", "\xff rotto");
    test::write_file(roaming() / "Tandrel" / "settings.json", "{}");
    const games::PlayerDataRemoval report = games::remove_player_data(local(), roaming());
    EXPECT_TRUE(report.failed.empty() && report.removed.empty() && report.left.empty());
    EXPECT_TRUE(fs::exists(shared() / "demo" / "install.json"));
    EXPECT_FALSE(fs::exists(local() / "Tandrel"));
    EXPECT_FALSE(fs::exists(roaming() / "Tandrel"));
}

}  // namespace
}  // namespace BraskLauncher
