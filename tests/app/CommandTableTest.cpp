/*
 * Tests the layer between the page's calls and the commands: how arguments are checked, which
 * thread a command belongs to and what many waiting commands cost. Most tests use the fixture's
 * call(), which hands back the result. The load test uses app::call_command with callbacks
 * instead, because all its commands must be pending at the same time.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
// clang-format on
#else
#include <dirent.h>
#endif

#include <atomic>
#include <set>

#include "app/CommandTable.h"
#include "support/AppFixture.h"
#include "support/TestHttpServer.h"

namespace BraskLauncher {
namespace {

using CommandBridge = test::AppFixture;

// An empty object gets the missing-field text, while no object at all is refused as a whole. A
// null value counts as the wrong type, not as missing.
TEST_F(CommandBridge, refuses_missing_or_mistyped_arguments_before_running) {
    EXPECT_EQ(call("set_install_dir", Json::object()).error(), "Argomento mancante: path.");
    EXPECT_EQ(call("set_install_dir", {{"path", 5}}).error(),
              "Argomento non valido: path deve essere un testo.");
    EXPECT_EQ(call("login", {{"username", "a"}, {"password", nullptr}}).error(),
              "Argomento non valido: password deve essere un testo.");
    EXPECT_EQ(call("open_url").error(),
              "Argomenti non validi per open_url: serve un oggetto JSON.");
    EXPECT_EQ(call("nope").error(), "Comando sconosciuto: nope.");
    // Nothing ran: no settings were written.
    EXPECT_FALSE(exists(settings_path()));
}

TEST_F(CommandBridge, commands_without_arguments_take_no_object_or_any_object) {
    EXPECT_TRUE(call("app_info"));
    EXPECT_TRUE(call("app_info", {{"ignored", 1}}));
}

size_t thread_count() {
    size_t n = 0;
#ifdef _WIN32
    // The snapshot holds the threads of the whole system, hence the filter on the owner below.
    HANDLE all = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (all == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 thread{};
    // Thread32First fails unless the size is filled in beforehand.
    thread.dwSize = sizeof thread;
    for (bool more = ::Thread32First(all, &thread); more; more = ::Thread32Next(all, &thread))
        n += thread.th32OwnerProcessID == ::GetCurrentProcessId();
    ::CloseHandle(all);
#else
    // Each thread has a numbered entry here; skipping names that start with a dot leaves out "."
    // and "..".
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
#endif
    return n;
}

TEST_F(CommandBridge, a_hundred_commands_waiting_on_the_network_need_no_thread_each) {
    using namespace std::chrono_literals;
    // Atomic because the server runs its handler on many threads.
    std::atomic<int> waiting{0};
    test::TestHttpServer server([&](const test::TestRequest&) {
        ++waiting;
        // The delay holds the answers back long enough for all hundred requests to be open while
        // the threads are counted.
        return test::TestReply{.body = R"({"online_players":7})", .head_delay = 800ms};
    });
    point_at(server.base_url());
    // Taken with the server already running, so the threads it started with are not blamed on the
    // launcher.
    size_t before = thread_count();
    // The callbacks keep references into this vector, so it must not be resized or destroyed until
    // every answer has been collected below.
    std::vector<std::promise<Result<Json>>> answers(100);
    for (auto& answer : answers) {
        app::call_command(*state, "online_players", nullptr,
                          [&answer](Result<Json> r) { answer.set_value(std::move(r)); });
    }
    while (waiting < 100) std::this_thread::sleep_for(10ms);
    // The test server spends one thread per connection; whatever is left over is the launcher's.
    size_t launcher_threads = thread_count() - before - 100;
    // With 10 threads before and 113 during the wait, 3 would be the launcher's.
    EXPECT_LE(launcher_threads, 4u);
    for (auto& answer : answers) EXPECT_EQ(*answer.get_future().get(), 7);
}

TEST(CommandTable, main_thread_commands_are_exactly_the_synchronous_ones) {
    std::set<std::string_view> on_main;
    for (const app::Command& c : app::command_table()) {
        if (c.runs_on == app::RunsOn::MainThread) {
            on_main.insert(c.name);
            EXPECT_TRUE(c.sync) << c.name;
        } else {
            EXPECT_TRUE(c.async) << c.name;
        }
    }
    // Compares the whole set, so moving a command to or from the main thread must be repeated
    // here.
    EXPECT_EQ(on_main,
              (std::set<std::string_view>{"app_info", "set_install_dir", "open_install_dir",
                                          "open_url", "cancel_install", "set_download_limit"}));
}

}  // namespace
}  // namespace BraskLauncher
