/*
 * Checks the text rules applied to published names before they become folders, file paths or
 * addresses. Ids and relative paths are accepted or refused, separators are unified when paths are
 * joined, and names are encoded when appended to a base URL. Each rule is a table of inputs run
 * through one function, and the results for Windows device names depend on the platform.
 */
#include <gtest/gtest.h>

#include "service/GameNames.h"

namespace BraskLauncher {
namespace {

TEST(GameNames, game_id_rule) {
    const std::string hundred(100, 'a');
    for (std::string ok : {std::string("demo"), std::string("Space Saga 2"), std::string("a.b-c_d"),
                           hundred, std::string("v1.2")}) {
        EXPECT_TRUE(service::check_game_id(ok)) << ok;
    }
    // The length limit is met exactly: 100 characters pass above and 101 fail here. A dot or space
    // is fine inside an id but not at its end, and two dots in a row are refused anywhere.
    for (std::string bad :
         {std::string(""), hundred + "a", std::string("."), std::string("a."), std::string("a "),
          std::string("a..b"), std::string("a/b"), std::string("a\\b"), std::string("c:x"),
          std::string("gi\u00F2co"), std::string("a\tb"), std::string("..")}) {
        auto result = service::check_game_id(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error(), "Identificativo del gioco non valido.");
    }
    EXPECT_EQ(*service::game_folder("/giochi", "Space Saga"), "/giochi/Space Saga");
    // game_folder applies the id rule itself, so an id that would climb out of the parent gives an
    // error and no path.
    EXPECT_FALSE(service::game_folder("/giochi", "../x"));
}

TEST(GameNames, safe_relative_path_rule) {
    for (const char* ok : {"game.exe", "bin/game", "bin\\game.exe", "./a", "a//b/", "a b/c.d",
                           "a/..b", "console/icon.x"}) {
        EXPECT_TRUE(service::is_safe_relative_path(ok)) << ok;
    }
    // A backslash separates folders on every platform here. A ".." counts only as a whole segment:
    // "a/..b" passes, while "a/../b" is refused although it would end up inside the folder.
    for (const char* bad :
         {"", "/etc/passwd", "\\x", "C:\\x", "a:b", "..", "../x", "a/../b", "a\\..\\b", "a/.."}) {
        EXPECT_FALSE(service::is_safe_relative_path(bad)) << bad;
    }
    // Names Windows gives to devices, or changes by dropping a trailing dot or space.
#ifdef _WIN32
    const bool windows = true;
#else
    const bool windows = false;
#endif
    for (const char* device : {"CON", "bin/nul.txt", "save\\COM1", "...", "a./b", "b /c"}) {
        EXPECT_EQ(service::is_safe_relative_path(device), !windows) << device;
    }
    // A device name is recognised in any case and with an extension after it, so "Com1" and
    // "lpt9.demo" are refused on Windows.
    for (const char* id : {"CON", "nul.txt", "Com1", "lpt9.demo"}) {
        EXPECT_EQ(bool(service::check_game_id(id)), !windows) << id;
    }
}

TEST(GameNames, both_separators_name_folders_when_joined) {
    EXPECT_EQ(service::join_relative("/g/demo", "bin\\run.sh"), "/g/demo/bin/run.sh");
    EXPECT_EQ(service::join_relative("/g/demo", "bin/run.sh"), "/g/demo/bin/run.sh");
}

TEST(GameNames, game_address_appends_segments_under_the_base) {
    struct Case {
        const char* base;
        const char* name;
        const char* expected;  // nullptr: "Indirizzo del gioco non valido."
    };
    // The name is split at "/", its "." and ".." segments are dropped, and the rest is
    // percent-encoded: "../x/./y" gives "x/y" under the base. A "%" in a name is always a plain
    // character, so "100%.zip" becomes "100%25.zip". A backslash is encoded here instead of
    // separating folders, and the base's query and fragment stay at the end.
    const Case cases[] = {
        {"https://cdn.example/files/abc", "manifest.json",
         "https://cdn.example/files/abc/manifest.json"},
        {"https://cdn.example/files/abc/", "manifest.json",
         "https://cdn.example/files/abc/manifest.json"},
        {"https://cdn.example", "manifest.json", "https://cdn.example/manifest.json"},
        {"https://cdn.example/", "a/b", "https://cdn.example/a/b"},
        {"https://cdn.example/g?sig=1#top", "manifest.json",
         "https://cdn.example/g/manifest.json?sig=1#top"},
        {"http://h/g", "pack 1.zip", "http://h/g/pack%201.zip"},
        {"http://h/g", "100%.zip", "http://h/g/100%25.zip"},
        {"http://h/g", "a\\b.zip", "http://h/g/a%5Cb.zip"},
        {"http://h/g", "../x/./y", "http://h/g/x/y"},
        {"http://h/g", "\u00E8.zip", "http://h/g/%C3%A8.zip"},
        {"http://h/g", "q?#.zip", "http://h/g/q%3F%23.zip"},
        {"", "manifest.json", nullptr},
        {"/relative/games", "manifest.json", nullptr},
        {"mailto:someone@example.com", "manifest.json", nullptr},
        {"http://exa mple/", "manifest.json", nullptr},
    };
    for (const auto& c : cases) {
        auto result = service::game_address(c.base, c.name);
        if (c.expected) {
            EXPECT_EQ(result.value_or("<failed>"), c.expected) << c.base << " + " << c.name;
        } else {
            ASSERT_FALSE(result) << c.base;
            EXPECT_EQ(result.error(), "Indirizzo del gioco non valido.");
        }
    }
}

}  // namespace
}  // namespace BraskLauncher
