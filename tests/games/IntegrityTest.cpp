// What a hostile game folder or a crash at any moment can and cannot do to an installation.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "games/InstallRecord.h"
#include "support/PublishedGame.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Content = std::map<std::string, std::map<std::string, std::string>>;

// Every regular file below a folder with its content, found without following links.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && !it->is_symlink()) {
            files[fs::relative(it->path(), root).generic_string()] = test::read_file(it->path());
        }
    }
    return files;
}

class IntegrityTest : public test::PublishedGame {
  protected:
    // The published files of a version, as the game folder should hold them.
    static std::map<std::string, std::string> files_of(const Content& content) {
        std::map<std::string, std::string> files;
        for (const auto& [package, entries] : content) files.insert(entries.begin(), entries.end());
        return files;
    }

    void expect_installed(const Content& content) {
        for (const auto& [path, data] : files_of(content)) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game() / path))) << path;
            EXPECT_EQ(test::read_file(game() / path), data) << path;
        }
    }

    // tandrel-cli install_game, ended abruptly at a named point; true when it did end there.
    bool install_killed_at(const std::string& point) {
        test::ScopedEnv crash("TANDREL_CRASH_AT", point);
        return test::run_program(TANDREL_CLI, {"install_game", R"({"gameId":"demo"})"}) == 137;
    }

    // With `renamed`, the changed packages get new names, as the pack tool names a package
    // after its content.
    Content v2(bool renamed = false) const {
        Content c = v1;
        c["p1.zip"]["data/a.txt"] = std::string(700000, 'A');  // larger than one write run
        c["p3.zip"]["data/c.txt"] = "version two of c";
        c["p3.zip"].erase("old/only-v1.txt");
        if (renamed) {
            for (const char* name : {"p1.zip", "p3.zip"}) {
                c[std::string("new-") + name] = c[name];
                c.erase(name);
            }
        }
        return c;
    }
};

// A crash at any of these moments leaves every file old or new, never cut, and the game is shown
// as ready only when its files are right; the next plain install finishes the job, whichever
// version is published by then.
TEST_F(IntegrityTest, a_crash_at_any_point_of_an_update_is_finished_by_the_next_install) {
    const char* points[] = {"package-downloaded:1", "package-downloaded:2", "record-commit:1",
                            "extract-write:1",      "extract-commit:2",     "package-extracted:1",
                            "record-commit:2"};
    struct Then {
        bool back_to_v1;
        bool renamed;
    };
    for (const char* point : points) {
        for (Then then : {Then{false, false}, Then{true, false}, Then{true, true}}) {
            const bool back_to_v1 = then.back_to_v1;
            SCOPED_TRACE(std::string(point) + (back_to_v1 ? ", publisher back on 1.0" : "") +
                         (then.renamed ? ", packages renamed" : ""));
            (void)call("uninstall_game", {{"gameId", "demo"}});
            publish("1.0", v1);
            ASSERT_TRUE(install());
            const auto before = files_of(v1);
            const auto after = files_of(v2(then.renamed));
            publish("2.0", v2(then.renamed));
            ASSERT_TRUE(install_killed_at(point));

            for (const auto& [path, data] : snapshot(game())) {
                if (path.starts_with("_chunks/") || path.starts_with("install.json")) continue;
                bool old_or_new = (before.contains(path) && before.at(path) == data) ||
                                  (after.contains(path) && after.at(path) == data);
                EXPECT_TRUE(old_or_new) << path << " holds neither version";
            }
            auto status = call("game_status", {{"gameId", "demo"}});
            ASSERT_TRUE(status);
            if ((*status)["state"] == "ready") expect_installed(v2(then.renamed));

            if (back_to_v1) publish("1.0", v1);
            ASSERT_TRUE(install());
            expect_installed(back_to_v1 ? v1 : v2(then.renamed));
            EXPECT_EQ((*call("game_status", {{"gameId", "demo"}}))["state"], "ready");
        }
    }
}

struct HostileCase {
    const char* name;
    // Makes the game folder hostile; `outside` is a folder that must stay exactly as it is. False
    // when this system cannot make the case (links need a privilege on Windows).
    std::function<bool(const fs::path& game, const fs::path& outside)> prepare;
};

// Links and extra names inside a game folder never steer a write or a delete outside it.
TEST_F(IntegrityTest, links_in_the_game_folder_never_reach_outside) {
    const HostileCase cases[] = {
        {"a link as _chunks",
         [](const fs::path& game, const fs::path& outside) {
             return test::make_folder_link(outside, game / "_chunks");
         }},
        {"a link in the place of a folder of the game",
         [](const fs::path& game, const fs::path& outside) {
             fs::rename(game / "data", outside / "moved");
             test::write_file(outside / "a.txt", "outside a");
             return test::make_folder_link(outside, game / "data");
         }},
        {"a file in the place of a folder of the game",
         [](const fs::path& game, const fs::path&) {
             fs::remove_all(game / "data");
             test::write_file(game / "data", "in the way");
             return true;
         }},
        {"a game file that is a link to an outside file",
         [](const fs::path& game, const fs::path& outside) {
             test::write_file(outside / "target.txt", "outside target");
             fs::remove(game / "data" / "a.txt");
             return test::make_link(outside / "target.txt", game / "data" / "a.txt");
         }},
        {"a game file that is a second name of an outside file",
         [](const fs::path& game, const fs::path& outside) {
             test::write_file(outside / "hard.txt", "outside hard");
             fs::remove(game / "data" / "c.txt");
             fs::create_hard_link(outside / "hard.txt", game / "data" / "c.txt");
             return true;
         }},
        {"a link in the place of a folder of a file the new version drops",
         [](const fs::path& game, const fs::path& outside) {
             test::write_file(outside / "only-v1.txt", "outside only-v1");
             fs::remove_all(game / "old");
             return test::make_folder_link(outside, game / "old");
         }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        (void)call("uninstall_game", {{"gameId", "demo"}});
        test::TempDir outside;
        publish("1.0", v1);
        ASSERT_TRUE(install());
        if (!c.prepare(game(), outside.path())) {
            std::cerr << "not run here (no links): " << c.name << "\n";
            continue;
        }
        const auto outside_before = snapshot(outside.path());
        publish("2.0", v2());
        ASSERT_TRUE(install());
        EXPECT_EQ(snapshot(outside.path()), outside_before);
        expect_installed(v2());
        EXPECT_FALSE(fs::exists(game() / "_chunks"));
    }
}

}  // namespace
}  // namespace BraskLauncher
