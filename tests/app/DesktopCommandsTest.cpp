/*
 * Tests the commands that reach the desktop: reporting the launcher's details, opening web
 * addresses and opening the install folder. Outside Windows a script named xdg-open stands first
 * in the search path and writes down what it was given. A test makes its call and then reads that
 * record through opened(), which waits for it to appear.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "app/commands/DesktopCommands.h"
#include "core/BuildConfig.h"
#include "support/AppFixture.h"

namespace BraskLauncher {
namespace {

using namespace std::chrono_literals;

// Replaces the desktop opener with a script that records its arguments. Windows' openers are
// found in its own folder before the search path, so there the opening itself is not tried.
class DesktopCommands : public test::AppFixture {
  protected:
    DesktopCommands() {
        // app_info is expected to report this address without its final slash.
        service_url = "http://127.0.0.1:9/";
#ifndef _WIN32
        // The fixture's folder comes first so its script wins; the system folders stay because the
        // script needs mv.
        path_env.emplace("PATH", (home.path() / "bin").string() + ":/usr/bin:/bin");
        // Writes one argument per line to a temporary file and renames it at the end, so opened()
        // never reads half a record.
        test::write_file(
            home.path() / "bin" / "xdg-open",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
            "mv \"$0.args.tmp\" \"$0.args\"\n");
        std::filesystem::permissions(home.path() / "bin" / "xdg-open",
                                     std::filesystem::perms::owner_all);
#endif
    }

    std::string opened() {
        auto file = home.path() / "bin" / "xdg-open.args";
        // Waits up to 300 times 10 ms, about 3 seconds, since the script may still be running when
        // the command returns.
        for (int i = 0; i < 300 && !exists(file); ++i) std::this_thread::sleep_for(10ms);
        return test::read_file(file);
    }

    // Stays empty on Windows, where the search path is left alone.
    std::optional<test::ScopedEnv> path_env;
};

TEST_F(DesktopCommands, app_info_reports_the_folder_and_address_in_effect) {
    auto info = call("app_info");
    ASSERT_TRUE(info);
    Json expected = Json::object();
    expected["name"] = "Tandrel";
    expected["version"] = "2.0.0";
    expected["installDir"] = (games_dir()).string();
    expected["baseUrl"] = "http://127.0.0.1:9";
    expected["selfUpdate"] = config::kSelfUpdate;  // what the update banner offers
    expected["downloadLimitKib"] = 0;
    EXPECT_EQ(info->dump(), expected.dump());  // keys in their fixed order
}

// The scheme must be in lower case and followed by two slashes.
TEST_F(DesktopCommands, open_url_accepts_web_addresses_only) {
    for (const char* bad : {"", "HTTP://x", "Https://x", "file:///etc/passwd", "http:/x",
                            "javascript:alert(1)", "http:/"}) {
        auto result = call("open_url", {{"url", bad}});
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error(), "Indirizzo non valido.");
    }
    EXPECT_FALSE(exists(home.path() / "bin" / "xdg-open.args"));
}

#ifndef _WIN32
TEST_F(DesktopCommands, open_url_passes_the_address_unchanged) {
    ASSERT_TRUE(call("open_url", {{"url", "http://"}}));
    EXPECT_EQ(opened(), "http://\n");
    // Otherwise opened() would find the first record and return at once with the old address.
    std::filesystem::remove(home.path() / "bin" / "xdg-open.args");
    ASSERT_TRUE(call("open_url", {{"url", "https://any.host/a b?c=1&d"}}));
    EXPECT_EQ(opened(), "https://any.host/a b?c=1&d\n");
}

TEST_F(DesktopCommands, open_url_reports_an_opener_that_cannot_start) {
    // A folder that does not exist, so no opener can be found.
    test::ScopedEnv no_path("PATH", (home.path() / "empty").string());
    auto result = call("open_url", {{"url", "https://x"}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Impossibile aprire: ")) << result.error();
}

TEST_F(DesktopCommands, open_install_dir_creates_the_folder_then_opens_it) {
    auto folder = games_dir();
    ASSERT_FALSE(exists(folder));
    ASSERT_TRUE(call("open_install_dir"));
    EXPECT_TRUE(is_directory(folder));
    EXPECT_EQ(opened(), folder.string() + "\n");
}

TEST_F(DesktopCommands, an_install_folder_stored_empty_is_the_current_folder) {
    // Stored empty is not the same as not stored: app_info shows it as empty, and the opener gets
    // "." for it.
    make_state({"", std::nullopt, std::nullopt});
    EXPECT_EQ((*call("app_info"))["installDir"], "");
    ASSERT_TRUE(call("open_install_dir"));
    EXPECT_EQ(opened(), ".\n");
}

#endif

TEST_F(DesktopCommands, open_install_dir_passes_the_system_text_alone) {
    // A plain file where a parent folder is needed, so creating the install folder must fail. The
    // error has no prefix, unlike the one from open_url.
    test::write_file(home.path() / "blocker", "x");
    make_state({(home.path() / "blocker" / "games").string(), std::nullopt, std::nullopt});
    auto result = call("open_install_dir");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a directory");
}

}  // namespace
}  // namespace BraskLauncher
