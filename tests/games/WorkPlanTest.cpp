// Which packages an update or a repair fetches, judged from the files in the game folder.

#include <gtest/gtest.h>

#include "games/InstallPipeline.h"
#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

// Folder names that make a path of more than 300 characters: longer than Windows' classic limit
// of 260, which a whole-path check fails on where long paths are not switched on.
const std::string kDeep =
    std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');

void put_file(const platform::Folder& game, std::string_view relative) {
    auto name = platform::split_last(relative);
    auto folder = game.make_folders(name.folder);
    ASSERT_TRUE(folder) << folder.error().message();
    auto file = folder->stage_file(name.last, platform::FileMode::Regular);
    ASSERT_TRUE(file);
    ASSERT_FALSE(file->write("x"));
    ASSERT_FALSE(file->commit(platform::Durability::Cached));
}

std::vector<std::string> names(const std::vector<const service::Package*>& work) {
    std::vector<std::string> out;
    for (const service::Package* p : work) out.push_back(p->name);
    return out;
}

TEST(WorkPlan, fetches_only_packages_with_a_missing_file_or_a_new_digest) {
    test::TempDir dir;
    auto game = platform::Folder::open(dir.path());
    ASSERT_TRUE(game);
    const std::string deep_file = kDeep + "/long.bin";
    ASSERT_GT((dir.path() / deep_file).string().size(), 300u);
    auto manifest = service::parse_manifest(R"({"executable":"run","chunks":[
        {"name":"deep.zip","hash":"d1"},{"name":"slash.zip","hash":"s1"},
        {"name":"new.zip","hash":"n2"},{"name":"gone.zip","hash":"g1"}],
        "fileMap":{")" + deep_file +
                                            R"(":"deep.zip","data\\win.txt":"slash.zip",
                   "run":"new.zip","gone.txt":"gone.zip"}})");
    ASSERT_TRUE(manifest);
    games::InstallRecord previous = games::record_for(*manifest);
    previous.packages["new.zip"] = "n1";  // republished since

    put_file(*game, deep_file);
    put_file(*game, "data/win.txt");  // named with "\" in the manifest
    put_file(*game, "run");
    // gone.txt is missing.
    EXPECT_EQ(names(games::plan_work(*manifest, previous, *game)),
              (std::vector<std::string>{"new.zip", "gone.zip"}));
    EXPECT_EQ(names(games::plan_work(*manifest, std::nullopt, *game)).size(), 4u);

    ASSERT_FALSE(game->remove_file(deep_file));
    EXPECT_EQ(names(games::plan_work(*manifest, previous, *game)),
              (std::vector<std::string>{"deep.zip", "new.zip", "gone.zip"}));

    // A link where a game file belongs is not the game's file, wherever it points.
    ASSERT_FALSE(game->remove_file("data/win.txt"));
    if (test::make_link(dir.path() / "run", dir.path() / "data" / "win.txt")) {
        EXPECT_EQ(names(games::plan_work(*manifest, previous, *game)),
                  (std::vector<std::string>{"deep.zip", "slash.zip", "new.zip", "gone.zip"}));
    }
}

}  // namespace
}  // namespace BraskLauncher
