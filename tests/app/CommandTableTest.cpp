#include "app/CommandTable.h"

#include <gtest/gtest.h>

#include <set>

#include "support/AppFixture.h"

namespace BraskLauncher {
namespace {

using CommandBridge = test::AppFixture;

TEST_F(CommandBridge, refuses_missing_or_mistyped_arguments_before_running) {
    EXPECT_EQ(call("set_install_dir", Json::object()).error(), "Argomento mancante: path.");
    EXPECT_EQ(call("set_install_dir", {{"path", 5}}).error(), "Argomento non valido: path deve essere un testo.");
    EXPECT_EQ(call("login", {{"username", "a"}, {"password", nullptr}}).error(),
              "Argomento non valido: password deve essere un testo.");
    EXPECT_EQ(call("open_url").error(), "Argomenti non validi per open_url: serve un oggetto JSON.");
    EXPECT_EQ(call("nope").error(), "Comando sconosciuto: nope.");
    // Nothing ran: no settings were written.
    EXPECT_FALSE(exists(settings_path()));
}

TEST_F(CommandBridge, commands_without_arguments_take_no_object_or_any_object) {
    EXPECT_TRUE(call("app_info"));
    EXPECT_TRUE(call("app_info", {{"ignored", 1}}));
}

TEST(CommandTable, main_thread_commands_are_exactly_the_four_synchronous_ones) {
    std::set<std::string_view> on_main;
    for (const Command& c : command_table()) {
        if (c.runs_on == RunsOn::MainThread) {
            on_main.insert(c.name);
            EXPECT_TRUE(c.sync) << c.name;
        } else {
            EXPECT_TRUE(c.async) << c.name;
        }
    }
    EXPECT_EQ(on_main, (std::set<std::string_view>{"app_info", "set_install_dir", "open_install_dir", "open_url"}));
}

}  // namespace
}  // namespace BraskLauncher
