/*
 * Checks the launcher's settings as text, as a file and as live state. The first tests pass JSON
 * straight to parse_settings and format_settings without touching the disk. The rest run on
 * AppFixture and change settings through call() or save_settings, then compare what the command
 * answered, what load_settings reads back and what the running state or client uses. These can
 * differ on purpose: a failed save still changes the folder in memory, and a limit saved by
 * another process reaches the client only after follow_download_limit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/DownloadLimit.h"
#include "app/InstallFolder.h"
#include "app/Settings.h"
#include "support/AppFixture.h"

namespace BraskLauncher {
namespace {

// A wrong type or a repeat in one of the three known keys discards the whole file: with
// "token":12, the valid folder and username are lost too. Unknown keys are skipped whatever they
// hold, even when they repeat, but the text must be one JSON object with nothing after it.
TEST(Settings, parse_gives_all_or_nothing) {
    const app::Settings full{"/giochi", "mario", "tok"};
    struct Case {
        const char* name;
        // Whole text of a settings file, as it would be read from disk.
        std::string bytes;
        app::Settings expected;
    };
    const Case cases[] = {
        {"all three", R"({"install_dir":"/giochi","username":"mario","token":"tok"})", full},
        {"nulls and a missing key",
         R"({"install_dir":null,"username":"mario"})",
         {std::nullopt, "mario", std::nullopt}},
        {"unknown key skipped",
         R"({"theme":{"x":[1]},"install_dir":"/giochi","username":"mario","token":"tok"})", full},
        {"empty token counts", R"({"token":""})", {std::nullopt, std::nullopt, ""}},
        {"byte order mark", "\xEF\xBB\xBF{\"token\":\"tok\"}", {}},
        {"token a number loses everything",
         R"({"install_dir":"/giochi","username":"mario","token":12})",
         {}},
        {"list value", R"({"username":["mario"]})", {}},
        {"repeated key", R"({"username":"a","username":"b"})", {}},
        {"another key repeated",
         R"({"theme":1,"install_dir":"/giochi","theme":2,"username":"mario","token":"tok"})", full},
        {"repeats inside another key",
         R"({"theme":{"a":1,"a":2},"install_dir":"/giochi","username":"mario","token":"tok"})",
         full},
        {"not an object", R"(["x"])", {}},
        {"trailing text", R"({"username":"a"} x)", {}},
        {"not JSON", "username=a", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(app::parse_settings(c.bytes), c.expected) << c.name;
}

TEST(Settings, format_is_fixed) {
    // Keys keep this order, an absent value is written as null and a quote is escaped. There is no
    // line for an unset download limit and no line break at the end.
    EXPECT_EQ(
        app::format_settings({std::nullopt, "mario", "t\"k"}),
        "{\n  \"install_dir\": null,\n  \"username\": \"mario\",\n  \"token\": \"t\\\"k\"\n}");
}

// Unlike the three other keys, a bad limit is dropped alone. Zero, negative, fractional, quoted
// and oversized values all read as no limit, while the token beside them survives.
TEST(Settings, the_download_limit_is_read_apart_and_written_only_when_set) {
    struct Case {
        const char* bytes;
        std::optional<uint64_t> limit;
    };
    const Case cases[] = {
        {R"({"token":"t","download_limit_kib":512})", 512},
        {R"({"token":"t","download_limit_kib":0})", std::nullopt},
        {R"({"token":"t","download_limit_kib":-5})", std::nullopt},
        {R"({"token":"t","download_limit_kib":"512"})", std::nullopt},
        {R"({"token":"t","download_limit_kib":1.5})", std::nullopt},
        {R"({"token":"t","download_limit_kib":null})", std::nullopt},
        {R"({"token":"t","download_limit_kib":99999999999999})", std::nullopt},
    };
    for (const Case& c : cases) {
        app::Settings read = app::parse_settings(c.bytes);
        EXPECT_EQ(read.token, "t") << c.bytes << ": a bad limit never loses the session";
        EXPECT_EQ(read.download_limit_kib, c.limit) << c.bytes;
    }
    // The fourth member is the limit in KiB per second; once set, it adds a fourth key after the
    // token.
    app::Settings limited{std::nullopt, "mario", std::nullopt, 256};
    EXPECT_EQ(app::format_settings(limited),
              "{\n  \"install_dir\": null,\n  \"username\": \"mario\",\n  \"token\": null,\n  "
              "\"download_limit_kib\": 256\n}");
    // Writing and reading back must give equal settings, limit included.
    EXPECT_EQ(app::parse_settings(app::format_settings(limited)), limited);
}

using SettingsStore = test::AppFixture;

// Follows one limit through its three places: the file and app_info hold KiB, the client holds
// bytes, so 300 becomes 307200.
TEST_F(SettingsStore, set_download_limit_saves_reports_and_refuses_bad_values) {
    auto set = call("set_download_limit", {{"kibPerSecond", 300}});
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ((*call("app_info"))["downloadLimitKib"], 300);
    EXPECT_EQ(app::load_settings().download_limit_kib, 300u);
    EXPECT_EQ(client.download_limit(), 300u * 1024);
    // Negative, fractional, quoted, null and 2147483648: each is refused with the same text, and
    // the client keeps the 300 KiB set before.
    for (Json bad : {Json(-1), Json(1.5), Json("300"), Json(nullptr), Json(1ull << 31)}) {
        auto refused = call("set_download_limit", {{"kibPerSecond", bad}});
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), "Limite di download non valido.");
    }
    EXPECT_EQ(client.download_limit(), 300u * 1024);
    // Another process sets it: a download that starts follows the file.
    app::Settings other = app::load_settings();
    // Saving changes the file alone. The client takes the new value when follow_download_limit
    // reads it, 50 KiB becoming 51200 bytes.
    other.download_limit_kib = 50;
    ASSERT_TRUE(app::save_settings(other));
    app::follow_download_limit(*state);
    EXPECT_EQ(client.download_limit(), 50u * 1024);
    // Zero removes the limit: the client gets 0 and the key disappears from the file, so a later
    // load finds it unset.
    ASSERT_TRUE(call("set_download_limit", {{"kibPerSecond", 0}}));
    EXPECT_EQ((*call("app_info"))["downloadLimitKib"], 0);
    EXPECT_EQ(client.download_limit(), 0u);
    EXPECT_EQ(test::read_file(settings_path()).find("download_limit_kib"), std::string::npos);
}

// The second save has no token, so the first one's "secret" must be gone, while the unrelated file
// beside it stays.
TEST_F(SettingsStore, save_replaces_the_file_whole_and_keeps_it_private) {
    ASSERT_TRUE(app::save_settings({std::nullopt, "mario", "secret"}));
    test::write_file(settings_path().parent_path() / "other.txt", "x");
    ASSERT_TRUE(app::save_settings({"/g", "luigi", std::nullopt}));
    EXPECT_EQ(app::load_settings(), (app::Settings{"/g", "luigi", std::nullopt}));
#ifndef _WIN32
    // The mask keeps the permission bits and drops the file type; 0600 lets the owner alone read
    // and write, since the file holds the session token.
    struct stat st {};
    ASSERT_EQ(::stat(settings_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // Nothing but the file itself and the unrelated one: no temporary file is left behind.
    size_t entries = 0;
    // A path from the iterator is not empty, so each entry adds one.
    for (auto& e : std::filesystem::directory_iterator(settings_path().parent_path()))
        entries += !e.path().empty();
    EXPECT_EQ(entries, 2u);
}

// Settings has no member for an unknown key, so loading drops it and the next save writes the file
// without it.
TEST_F(SettingsStore, an_unknown_key_is_gone_after_the_next_save) {
    test::write_file(settings_path(), R"({"extra":1,"username":"mario"})");
    app::Settings loaded = app::load_settings();
    ASSERT_TRUE(app::save_settings(loaded));
    EXPECT_EQ(test::read_file(settings_path()),
              app::format_settings({std::nullopt, "mario", std::nullopt}));
}

// A plain file stands where the parent folder should be. This makes the save fail without relying
// on permissions, which would not stop a privileged user.
TEST_F(SettingsStore, save_fails_with_the_system_text_when_the_folder_cannot_be_made) {
    test::write_file(settings_path().parent_path(), "a file where the folder should be");
    auto saved = app::save_settings({});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Impossibile salvare le impostazioni: "))
        << saved.error();
    // The system's own text must follow the prefix; its wording is left open because it differs
    // between systems.
    EXPECT_GT(saved.error().size(), std::string("Impossibile salvare le impostazioni: ").size());
}

TEST_F(SettingsStore, set_install_dir_trims_creates_and_stores) {
    // The space inside the name must survive: trimming takes the spaces, the tab and the no-break
    // space at the ends only.
    auto folder = (home.path() / "Giochi Tandrel").string();
    auto result = call("set_install_dir", {{"path", "  \t" + folder + "\u00A0 "}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(app::load_settings().install_dir, folder);
    EXPECT_EQ(app::install_folder(*state), folder);
}

TEST_F(SettingsStore, set_install_dir_refuses_incomplete_paths_and_changes_nothing) {
    // A NUL would cut the folder short at every system call.
    const std::string with_nul = (home.path() / "games").string() + std::string(1, '\0') + "x";
    // "D:Giochi" names a drive but no root, and "\Giochi" a root but no drive, so both depend on a
    // current folder or drive and count as incomplete.
    for (const std::string& path : std::vector<std::string>{"", "   ", "Giochi", "./Giochi",
                                                            "D:Giochi", "\\Giochi", with_nul}) {
        auto result = call("set_install_dir", {{"path", path}});
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(),
                  "Inserisci un percorso completo, per esempio D:\\Giochi\\Tandrel.");
    }
    // A refusal comes before any write, so no settings file appears and the default games folder
    // stays in use.
    EXPECT_FALSE(std::filesystem::exists(settings_path()));
    EXPECT_EQ(app::install_folder(*state), games_dir());
    // Nor is one taken from a settings file edited by hand.
    EXPECT_EQ(app::parse_settings(R"({"install_dir":"/games\u0000x","username":"mario"})"),
              (app::Settings{std::nullopt, "mario", std::nullopt}));
}

// Covers two obstacles: a plain file as the parent of the folder, then a plain file at the very
// path asked for. Neither path is stored.
TEST_F(SettingsStore, set_install_dir_reports_a_folder_that_cannot_be_made) {
    test::write_file(home.path() / "file", "x");
    auto result = call("set_install_dir", {{"path", (home.path() / "file" / "sub").string()}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Cartella non utilizzabile: ")) << result.error();
    result = call("set_install_dir", {{"path", (home.path() / "file").string()}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Cartella non utilizzabile: ")) << result.error();
    EXPECT_FALSE(app::load_settings().install_dir);
}

// The folder itself can be used and only the save fails. The command reports the error, yet the
// running launcher already uses the new folder.
TEST_F(SettingsStore, set_install_dir_keeps_the_folder_in_memory_when_the_save_fails) {
    test::write_file(settings_path().parent_path(), "a file where the folder should be");
    auto folder = (home.path() / "g").string();
    auto result = call("set_install_dir", {{"path", folder}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Impossibile salvare le impostazioni: "));
    EXPECT_EQ(app::install_folder(*state), folder);
}

// The full-path rule belongs to the command. A relative folder that is already in the settings is
// handed back as it stands, not replaced by the default.
TEST_F(SettingsStore, a_stored_relative_or_empty_folder_is_used_unchanged) {
    make_state({"", std::nullopt, std::nullopt});
    EXPECT_EQ(app::install_folder(*state), "");
    make_state({"rel/dir", std::nullopt, std::nullopt});
    EXPECT_EQ(app::install_folder(*state), "rel/dir");
}

}  // namespace
}  // namespace BraskLauncher
