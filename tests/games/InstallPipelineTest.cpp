#include <gtest/gtest.h>

#include <deque>
#include <future>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "app/InstallFolder.h"
#include "app/commands/GameCommands.h"
#include "games/GameFolderList.h"
#include "games/InstallPipeline.h"
#include "platform/Digest.h"
#include "platform/Process.h"
#include "support/PublishedGame.h"
#include "support/ReferenceService.h"
#include "support/TestHttpServer.h"
#include "support/ZipBuilder.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;

class InstallTest : public test::PublishedGame {};

TEST_F(InstallTest, a_first_install_fetches_extracts_and_records_everything) {
    publish("1.0", v1);
    ASSERT_TRUE(install());
    EXPECT_EQ(test::read_file(game() / "data" / "a.txt"), std::string(40000, 'a'));
    EXPECT_EQ(test::read_file(game() / "old" / "only-v1.txt"), "gone later");
    EXPECT_FALSE(fs::exists(game() / "_chunks"));
    auto record = games::read_install_record(game());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "1.0");
    EXPECT_EQ(record->packages.size(), 3u);
    EXPECT_EQ(record->files.size(), 5u);
    EXPECT_EQ(take_requests(), (std::vector<std::string>{"p1.zip", "p2.zip", "p3.zip"}));
    auto events = progress();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(
        events.front().dump(),
        R"({"gameId":"demo","phase":"download","percent":0.0,"message":"Preparazione...","mbps":0.0})");
    EXPECT_EQ(events[events.size() - 2]["phase"], "extract");
    EXPECT_EQ(events.back()["phase"], "done");
    EXPECT_EQ(events.back()["message"], "Installazione completata!");
    EXPECT_EQ(events.back()["percent"], 100.0);
    EXPECT_EQ(
        *call("game_status", {{"gameId", "demo"}}),
        Json::parse(
            R"({"state":"ready","installed_version":"1.0","server_version":"1.0","message":null})"));
}

// The plan before an install: the manifest's sums, less what is already there.
TEST_F(InstallTest, the_plan_adds_up_what_the_manifest_says) {
    auto described = v1;
    described["p2.zip"]["data/more.txt"] = "more";
    publish("1.0", described, "sha256", true);
    uint64_t packages_size = 0;
    uint64_t files_size = 0;
    for (const auto& chunk : manifest["chunks"]) packages_size += chunk["size"].get<uint64_t>();
    for (const auto& [package, files] : described) {
        for (const auto& [path, data] : files) files_size += data.size();
    }
    auto plan = call("install_plan", {{"gameId", "demo"}});
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ((*plan)["downloadBytes"], packages_size);
    EXPECT_EQ((*plan)["diskBytes"], packages_size + files_size);
    EXPECT_GT((*plan)["freeBytes"].get<uint64_t>(), 0u);
    // Without descriptions the packages' sizes stand in for the files they hold.
    publish("1.0", described);
    plan = call("install_plan", {{"gameId", "demo"}});
    packages_size = 0;
    for (const auto& chunk : manifest["chunks"]) packages_size += chunk["size"].get<uint64_t>();
    EXPECT_EQ((*plan)["diskBytes"], 2 * packages_size);
    ASSERT_TRUE(install());
    plan = call("install_plan", {{"gameId", "demo"}});
    EXPECT_EQ((*plan)["downloadBytes"], 0);
    EXPECT_EQ((*plan)["diskBytes"], 0);
    EXPECT_EQ(call("install_plan", {{"gameId", "nope"}}).error(), "Gioco non trovato.");
}

TEST_F(InstallTest, an_update_fetches_only_the_changed_package_and_drops_old_files) {
    publish("1.0", v1);
    ASSERT_TRUE(install());
    take_requests();
    auto v2 = v1;
    v2["p2.zip"]["data/b.txt"] = "new b";
    v2["p3.zip"].erase("old/only-v1.txt");
    v2.erase("p1.zip");
    v2["p1.zip"] = v1.at("p1.zip");
    publish("2.0", v2);
    // A folder that the old record names as a file is not a file to delete.
    auto record = *games::read_install_record(game());
    ASSERT_TRUE(record.files.add("old"));
    ASSERT_TRUE(games::write_install_record(game(), record));
    ASSERT_TRUE(install());
    EXPECT_EQ(take_requests(), (std::vector<std::string>{"p2.zip", "p3.zip"}));
    EXPECT_EQ(test::read_file(game() / "data" / "b.txt"), "new b");
    EXPECT_FALSE(fs::exists(game() / "old" / "only-v1.txt"));
    EXPECT_TRUE(fs::is_directory(game() / "old"));
    EXPECT_EQ(games::read_install_record(game())->version, "2.0");
}

TEST_F(InstallTest, a_deleted_file_brings_back_only_its_package) {
    publish("1.0", v1);
    ASSERT_TRUE(install());
    take_requests();
    fs::remove(game() / "data" / "b.txt");
    ASSERT_TRUE(install());
    EXPECT_EQ(take_requests(), std::vector<std::string>{"p2.zip"});
    EXPECT_TRUE(fs::exists(game() / "data" / "b.txt"));
}

TEST_F(InstallTest, nothing_to_do_is_an_empty_work_list) {
    publish("1.0", v1);
    ASSERT_TRUE(install());
    take_requests();
    size_t before = progress().size();
    ASSERT_TRUE(install());
    EXPECT_TRUE(take_requests().empty());
    auto events = progress();
    std::vector<Json> second(events.begin() + static_cast<long>(before), events.end());
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0]["message"], "Preparazione...");
    EXPECT_EQ(second[0]["percent"], 100.0);
    EXPECT_EQ(second[1]["phase"], "extract");
    EXPECT_EQ(second[2]["phase"], "done");
    EXPECT_FALSE(fs::exists(game() / "_chunks"));
}

TEST_F(InstallTest, packages_left_by_a_failed_run_are_reused) {
    publish("1.0", v1);
    fail_next("p3.zip", {Fault::NotFound, Fault::NotFound, Fault::NotFound});
    auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Il server ha risposto 404 per p3.zip.");
    EXPECT_EQ(
        progress().back().dump(),
        R"({"gameId":"demo","phase":"error","percent":0.0,"message":"Il server ha risposto 404 per p3.zip.","mbps":0.0})");
    EXPECT_TRUE(fs::exists(game() / "_chunks" / "p1.zip"));
    EXPECT_FALSE(fs::exists(game() / "_chunks" / "p3.zip"));
    EXPECT_FALSE(games::read_install_record(game()));
    take_requests();
    ASSERT_TRUE(install());
    EXPECT_EQ(take_requests(), std::vector<std::string>{"p3.zip"});
    auto m = messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "Download 1/3 (gia presente)"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "Download 2/3 (gia presente)"), m.end());
}

TEST_F(InstallTest, three_failed_attempts_retry_two_seconds_apart_and_roll_percent_back) {
    publish("1.0", v1);
    fail_next("p2.zip", {Fault::CutBody, Fault::ServerError, Fault::CutBody});
    auto start = std::chrono::steady_clock::now();
    auto failed = install(games::InstallOptions{});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Connessione interrotta durante il download.");
    EXPECT_GE(took, 4s);
    EXPECT_LT(took, 6s);
    std::vector<Json> retries;
    for (auto& e : progress()) {
        if (e["message"] == "Download 2/3: nuovo tentativo...") retries.push_back(e);
    }
    ASSERT_EQ(retries.size(), 2u);
    // p1 is done; the failed attempts of p2 are rolled back to that.
    const double p1 = static_cast<double>(packages["p1.zip"].size());
    const double total = p1 + packages["p2.zip"].size() + packages["p3.zip"].size();
    EXPECT_NEAR(retries[0]["percent"].get<double>(), p1 / total * 100, 1e-9);
    EXPECT_NEAR(retries[1]["percent"].get<double>(), p1 / total * 100, 1e-9);
}

TEST_F(InstallTest, a_stalled_download_counts_as_an_interrupted_connection) {
    publish("1.0", v1);
    {
        std::lock_guard record(mutex);
        stall_package = "p2.zip";
    }
    auto failed = install(fast(1s));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Connessione interrotta durante il download.");
    auto m = messages();
    EXPECT_EQ(std::count(m.begin(), m.end(), "Download 2/3: nuovo tentativo..."), 2);
}

TEST_F(InstallTest, a_trickle_counts_as_a_stall_too) {
    publish("1.0", v1);
    {
        std::lock_guard record(mutex);
        trickle_package = "p2.zip";  // ten bytes a second: it would take an hour
    }
    auto failed = install(fast(2s));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Connessione interrotta durante il download.");
    auto m = messages();
    EXPECT_EQ(std::count(m.begin(), m.end(), "Download 2/3: nuovo tentativo..."), 2);
}

TEST_F(InstallTest, a_digest_that_fails_once_then_passes_installs) {
    publish("1.0", v1, "sha256");
    fail_next("p1.zip", {Fault::Damaged});
    ASSERT_TRUE(install());
    auto m = messages();
    EXPECT_EQ(std::count(m.begin(), m.end(), "Download 1/3: nuovo tentativo..."), 1);
    for (auto& e : progress()) EXPECT_NE(e["phase"], "error");

    fail_next("p2.zip", {Fault::Damaged, Fault::Damaged, Fault::Damaged});
    fs::remove(game() / "install.json");
    auto failed = install();
    EXPECT_EQ(failed.error(), "Il file p2.zip e danneggiato (controllo non superato).");
}

TEST_F(InstallTest, one_operation_per_game_at_a_time) {
    publish("1.0", v1);
    package_delay = 600ms;
    std::promise<Result<Json>> first;
    app::call_command(*state, "install_game", {{"gameId", "demo"}},
                      [&](Result<Json> r) { first.set_value(std::move(r)); });
    std::this_thread::sleep_for(200ms);
    size_t events_before = progress().size();
    EXPECT_EQ(call("install_game", {{"gameId", "demo"}}).error(),
              "Un'operazione su questo gioco e gia in corso.");
    EXPECT_EQ(call("uninstall_game", {{"gameId", "demo"}}).error(),
              "Un'operazione su questo gioco e in corso.");
    EXPECT_TRUE(call("game_status", {{"gameId", "demo"}}));
    EXPECT_EQ(progress().size(), events_before);
    EXPECT_EQ(*first.get_future().get(), nullptr);
    package_delay = 0ms;
    EXPECT_TRUE(call("repair_game", {{"gameId", "demo"}}));
}

TEST_F(InstallTest, the_claim_covers_repair_and_uninstall_for_their_whole_work) {
    publish("1.0", v1);
    ASSERT_TRUE(install());
    {
        auto claim = state->busy_games.claim("demo");
        ASSERT_TRUE(claim);
        EXPECT_EQ(call("repair_game", {{"gameId", "demo"}}).error(),
                  "Un'operazione su questo gioco e gia in corso.");
        // A refused repair leaves the record alone.
        EXPECT_TRUE(fs::exists(game() / "install.json"));
        EXPECT_EQ(call("uninstall_game", {{"gameId", "demo"}}).error(),
                  "Un'operazione su questo gioco e in corso.");
        EXPECT_TRUE(fs::exists(game() / "bin" / "run.sh"));
    }
    EXPECT_EQ(*call("uninstall_game", {{"gameId", "demo"}}), nullptr);
    EXPECT_FALSE(fs::exists(game()));
}

TEST_F(InstallTest, repair_restores_files_without_a_record) {
    publish("1.0", v1);
    ASSERT_TRUE(install());
    test::write_file(game() / "data" / "a.txt", "damaged");
    test::write_file(game() / "extra.txt", "kept by a repair");
    take_requests();
    EXPECT_EQ(*call("repair_game", {{"gameId", "demo"}}), nullptr);
    EXPECT_EQ(take_requests().size(), 3u);
    EXPECT_EQ(test::read_file(game() / "data" / "a.txt"), std::string(40000, 'a'));
    EXPECT_TRUE(fs::exists(game() / "extra.txt"));
    EXPECT_TRUE(games::read_install_record(game()));
}

TEST_F(InstallTest, a_folder_in_the_way_and_a_file_in_the_way) {
    publish("1.0", v1);
    fs::create_directories(game() / "data" / "b.txt");
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Errore di scrittura: Is a directory");
    fs::remove_all(game().parent_path());
    test::write_file(game().parent_path(), "a file, not a folder");
    result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Impossibile creare la cartella del gioco: Not a directory");
}

// Only a game folder that an install makes joins the launcher's list, and its own uninstall drops
// it: the uninstaller removes what is listed.
TEST_F(InstallTest, the_list_holds_the_game_folders_the_launcher_made) {
    publish("1.0", v1);
    // A games folder of this test's own: under wine the shared default one may still be held by
    // a program an earlier test opened on it.
    const fs::path games = home.path() / "giochi";
    make_state({games.string(), std::nullopt, std::nullopt});
    auto listed = [&] {
        auto folders = games::read_game_folder_list(games::game_folder_list_path());
        return std::find(folders.begin(), folders.end(), games / "demo") != folders.end();
    };
    ASSERT_TRUE(install());
    EXPECT_TRUE(listed());
    ASSERT_TRUE(call("uninstall_game", {{"gameId", "demo"}}));
    EXPECT_FALSE(listed());
    fs::create_directories(games / "demo");  // made by someone else
    ASSERT_TRUE(install());
    EXPECT_FALSE(listed());
}

TEST_F(InstallTest, a_process_killed_mid_install_resumes_with_the_old_record_intact) {
#ifdef _WIN32
    // Under wine the started tandrel-cli.exe, run without a terminal after the other install
    // tests, sometimes never asks for its packages (2 runs of 4 this month; it passes alone and
    // on a terminal). The kill-point tests (IntegrityTest) still end a started program there.
    GTEST_SKIP() << "not run under wine: the started program sometimes never asks for its packages";
#endif
    publish("1.0", v1);
    ASSERT_TRUE(install());
    auto v2 = v1;
    v2["p1.zip"]["data/a.txt"] = "version two of a";
    v2["p3.zip"]["data/c.txt"] = "version two of c";
    publish("2.0", v2);
    package_delay = 0ms;
    {
        // The command-line launcher is killed while the last package is being sent.
        std::lock_guard record(mutex);
        stall_package = "p3.zip";
    }
    auto cli = platform::start_process({.program = TANDREL_CLI,
                                        .args = {"install_game", R"({"gameId":"demo"})"},
                                        .working_folder = "."});
    ASSERT_TRUE(cli);
    // A started program may take a while under wine before its first request.
    for (int i = 0; i < 3000 && !stalled.load(); ++i) std::this_thread::sleep_for(10ms);
    cli->kill();
    cli->wait();
    ASSERT_TRUE(stalled.load());
    {
        std::lock_guard record(mutex);
        stall_package.clear();
    }
    EXPECT_EQ(games::read_install_record(game())->version, "1.0");
    EXPECT_TRUE(fs::exists(game() / "_chunks" / "p1.zip"));
    take_requests();
    ASSERT_TRUE(install());
    EXPECT_EQ(take_requests(), std::vector<std::string>{"p3.zip"});
    EXPECT_EQ(games::read_install_record(game())->version, "2.0");
    EXPECT_EQ(test::read_file(game() / "data" / "a.txt"), "version two of a");
    auto m = messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "Download 1/2 (gia presente)"), m.end())
        << ::testing::PrintToString(m);
}

// Bytes that do not compress, so a package is as large as its files.
std::string noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

class ResumeTest : public test::PublishedGame {
  protected:
    void SetUp() override {
        PublishedGame::SetUp();
        content = v1;
        content["p2.zip"]["data/big.bin"] = noise(600 * 1024, 7);
        publish("1.0", content);
        package_size = packages["p2.zip"].size();
    }
    // The game is whole, and was fetched without sending much more than its packages.
    void expect_installed(double at_most = 1.3) {
        EXPECT_EQ(test::read_file(game() / "data" / "big.bin"), content["p2.zip"]["data/big.bin"]);
        EXPECT_EQ(games::read_install_record(game())->version, "1.0");
        uint64_t all = 0;
        for (auto& [name, bytes] : packages) all += bytes.size();
        EXPECT_LT(static_cast<double>(body_sent.load()), at_most * static_cast<double>(all));
    }
    std::map<std::string, std::map<std::string, std::string>> content;
    uint64_t package_size = 0;
};

// A cut body is continued with one range request, whatever the server does with it.
TEST_F(ResumeTest, a_cut_package_is_continued_or_started_over_as_the_server_answers) {
    struct Case {
        const char* name;
        std::vector<Fault> faults;  // of p2's answers, in order
        bool serves_ranges;
        std::vector<std::string> requests;  // of p2, after the cut one
        double sent_at_most;
    };
    const std::vector<Case> cases = {
        {"continued", {Fault::CutBody}, true, {"range"}, 1.3},
        {"ranges ignored", {Fault::CutBody}, false, {"whole"}, 1.8},
        {"another range sent", {Fault::CutBody, Fault::OtherRange}, true, {"range", "whole"}, 2.3},
        {"a wrong length said",
         {Fault::CutBody, Fault::WrongLength},
         true,
         {"range", "whole"},
         2.3},
        {"damaged bytes in the range",
         {Fault::CutBody, Fault::WrongBytes},
         true,
         {"range", "whole"},
         2.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game());
        serve_ranges = c.serves_ranges;
        {
            std::lock_guard record(mutex);
            faults["p2.zip"].assign(c.faults.begin(), c.faults.end());
            ranges.clear();
        }
        body_sent = 0;
        ASSERT_TRUE(install());
        expect_installed(c.sent_at_most);
        std::vector<std::string> kinds;
        {
            std::lock_guard record(mutex);
            // The cut answer's request, then one per later answer; ranges are told apart.
            size_t asked = static_cast<size_t>(
                std::count(requested.begin(), requested.end(), std::string("p2.zip")));
            for (const std::string& range : ranges) {
                if (range.starts_with("p2.zip ")) kinds.push_back("range");
            }
            while (kinds.size() + 1 < asked) kinds.push_back("whole");
            requested.clear();
            if (c.serves_ranges && !ranges.empty()) {
                // The range asked for starts where the cut left off.
                EXPECT_EQ(ranges.front(), "p2.zip " + std::to_string(package_size / 2) + "-");
            }
        }
        EXPECT_EQ(kinds, c.requests);
        EXPECT_FALSE(fs::exists(game() / "_chunks"));
    }
}

// A partial package that also has another name (a backup made with `cp -al`) cannot be written
// on without changing the backup: it is dropped by its name and the package fetched again.
TEST_F(ResumeTest, a_partial_package_with_a_second_name_is_fetched_again_leaving_the_other_alone) {
    const std::string& bytes = packages.at("p2.zip");
    const std::string half = bytes.substr(0, bytes.size() / 2);
    fs::create_directories(game() / "_chunks");
    test::write_file(game() / "_chunks" / "p2.zip.part", half);
    std::error_code error;
    fs::create_hard_link(game() / "_chunks" / "p2.zip.part", home.path() / "backup", error);
    if (error) GTEST_SKIP() << "no hard links here: " << error.message();
    ASSERT_TRUE(install());
    expect_installed(2.0);
    EXPECT_EQ(test::read_file(home.path() / "backup"), half);
}

#ifndef _WIN32
// tandrel-cli killed at several points of a package: each run goes on from what the last one
// staged, with one range request.
TEST_F(ResumeTest, a_package_killed_at_several_points_is_continued_each_time) {
    {
        std::lock_guard record(mutex);
        trickle_package = "p2.zip";
        trickle_pace = 10ms;
        trickle_step = 16 * 1024;
    }
    body_sent = 0;
    for (double point : {0.2, 0.5, 0.8}) {
        SCOPED_TRACE(point);
        auto cli = platform::start_process({.program = TANDREL_CLI,
                                            .args = {"install_game", R"({"gameId":"demo"})"},
                                            .working_folder = "."});
        ASSERT_TRUE(cli);
        const auto target = static_cast<uint64_t>(point * static_cast<double>(package_size));
        for (int i = 0; i < 3000 && body_sent.load() < target; ++i)
            std::this_thread::sleep_for(2ms);
        cli->kill();
        cli->wait();
        EXPECT_TRUE(fs::exists(game() / "_chunks" / "p2.zip.part"));
        EXPECT_FALSE(fs::exists(game() / "_chunks" / "p2.zip"));
    }
    {
        std::lock_guard record(mutex);
        trickle_package.clear();
        EXPECT_EQ(ranges.size(), 2u) << ::testing::PrintToString(ranges);
        ranges.clear();
    }
    ASSERT_TRUE(install());
    expect_installed();
    std::lock_guard record(mutex);
    EXPECT_EQ(ranges.size(), 1u) << "the last run continues too";
}
#endif

// The download limit, measured where the bytes land: the package's staged file.
TEST_F(ResumeTest, the_download_limit_holds_and_a_change_applies_during_the_download) {
    content["p2.zip"]["data/big.bin"] = noise(8 << 20, 11);
    publish("1.0", content);
    const fs::path staged = game() / "_chunks" / "p2.zip.part";
    auto size_now = [&] {
        std::error_code error;
        auto size = fs::file_size(staged, error);
        return error ? 0 : size;
    };
    // Bytes per second over a window that starts once the rate has settled.
    auto rate_over = [&](std::chrono::milliseconds settle, std::chrono::milliseconds window) {
        std::this_thread::sleep_for(settle);
        auto from = size_now();
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(window);
        auto bytes = size_now() - from;
        return static_cast<double>(bytes) /
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    ASSERT_TRUE(call("set_download_limit", {{"kibPerSecond", 256}}));
    auto running = std::async(std::launch::async, [this] { return install(); });
    for (int i = 0; i < 1000 && size_now() == 0; ++i) std::this_thread::sleep_for(10ms);
    const double slow = rate_over(500ms, 10s);
    EXPECT_NEAR(slow, 256.0 * 1024, 0.2 * 256 * 1024);
    ASSERT_TRUE(call("set_download_limit", {{"kibPerSecond", 1024}}));
    const double faster = rate_over(300ms, 3s);
    EXPECT_NEAR(faster, 1024.0 * 1024, 0.2 * 1024 * 1024);
    ASSERT_TRUE(call("set_download_limit", {{"kibPerSecond", 0}}));
    ASSERT_TRUE(running.get());
    expect_installed();
}

// Manifests that describe their files: repair and update fetch single files by range.
class ByFileTest : public test::PublishedGame {
  protected:
    void SetUp() override {
        PublishedGame::SetUp();
        content = v1;
        for (int i = 0; i < 8; ++i)
            content["p2.zip"]["data/f" + std::to_string(i)] = noise(250 * 1024, 20 + i);
        publish("1.0", content, "sha256", true);
        ASSERT_TRUE(install());
        std::lock_guard record(mutex);
        ranges.clear();
        requested.clear();
    }
    Result<void> repair() {
        games::InstallContext context{client, *state->publisher, runtime,
                                      [this](const games::Progress& p) {
                                          host.emit("install-progress",
                                                    app::commands::progress_event(p));
                                      },
                                      fast()};
        return test::run_sync(runtime, games::run_install(
                                           context, state->busy_games, "demo",
                                           [this] { return app::install_folder(*state); },
                                           games::InstallKind::Repair));
    }
    void expect_game_whole() {
        for (const auto& [package, files] : content) {
            for (const auto& [path, data] : files)
                EXPECT_EQ(test::read_file(game() / path), data) << path;
        }
        EXPECT_EQ(games::read_install_record(game())->version, manifest["version"]);
        EXPECT_FALSE(fs::exists(game() / "_chunks"));
    }
    // Requests for p2: "range" (the directory's tail or an entry) or "whole".
    std::vector<std::string> p2_requests() {
        std::lock_guard record(mutex);
        std::vector<std::string> kinds;
        size_t ranged = 0;
        for (const auto& range : ranges) ranged += range.starts_with("p2.zip ");
        size_t all = static_cast<size_t>(std::count(requested.begin(), requested.end(), "p2.zip"));
        kinds.assign(ranged, "range");
        kinds.resize(all, "whole");
        ranges.clear();
        requested.clear();
        return kinds;
    }
    std::map<std::string, std::map<std::string, std::string>> content;
};

TEST_F(ByFileTest, repair_fetches_only_damaged_missing_and_cut_files) {
    const uint64_t package = packages["p2.zip"].size();
    std::string damaged = test::read_file(game() / "data" / "f1");
    damaged[1000] ^= 1;
    test::write_file(game() / "data" / "f1", damaged);
    fs::remove(game() / "data" / "f2");
    fs::resize_file(game() / "data" / "f3", 100);
    body_sent = 0;
    ASSERT_TRUE(repair());
    expect_game_whole();
    // The directory from the tail, then the three entries: no whole package.
    EXPECT_EQ(p2_requests(), std::vector<std::string>(4, "range"));
    EXPECT_LT(body_sent.load(), package);
    // Intact: nothing asked at all.
    ASSERT_TRUE(repair());
    EXPECT_TRUE(p2_requests().empty());
    EXPECT_TRUE(take_requests().empty());
}

TEST_F(ByFileTest, an_update_fetches_only_the_changed_file) {
    content["p2.zip"]["data/f0"] = noise(250 * 1024, 99);
    publish("2.0", content, "sha256", true);
    ASSERT_TRUE(install());
    expect_game_whole();
    EXPECT_EQ(p2_requests(), (std::vector<std::string>{"range", "range"}));
}

// tandrel-cli killed between two files of an update fetched by range: each file is old or new,
// and the next install fetches what is still missing.
TEST_F(ByFileTest, an_update_killed_between_two_files_is_finished_by_the_next_install) {
    const auto before = content;
    content["p2.zip"]["data/f0"] = noise(250 * 1024, 98);
    content["p2.zip"]["data/f5"] = noise(250 * 1024, 97);
    publish("2.0", content, "sha256", true);
    {
        test::ScopedEnv crash("TANDREL_CRASH_AT", "file-fetched:2");
        ASSERT_EQ(test::run_program(TANDREL_CLI, {"install_game", R"({"gameId":"demo"})"}), 137);
    }
    for (const char* path : {"data/f0", "data/f5"}) {
        const std::string now = test::read_file(game() / path);
        EXPECT_TRUE(now == before.at("p2.zip").at(path) || now == content["p2.zip"][path]) << path;
    }
    EXPECT_EQ(test::read_file(game() / "data" / "f0"), content["p2.zip"]["data/f0"]);
    p2_requests();
    ASSERT_TRUE(install());
    expect_game_whole();
    EXPECT_EQ(p2_requests(), (std::vector<std::string>{"range", "range"}))
        << "only the file still old is fetched";
}

#ifndef _WIN32
// The directory read by range is not covered by the package's digest: a file it calls executable
// is fetched with the whole package, and no repaired file gets more rights than an install gives.
TEST_F(ByFileTest, a_directory_that_calls_a_data_file_executable_gets_the_whole_package_asked) {
    fs::remove(game() / "data" / "f1");
    {
        std::lock_guard record(mutex);
        faults["p2.zip"] = {Fault::ExecutableClaimed};
    }
    ASSERT_TRUE(repair());
    expect_game_whole();
    EXPECT_EQ(p2_requests(), (std::vector<std::string>{"range", "whole"}));
    EXPECT_EQ(fs::status(game() / "data" / "f1").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}
#endif

// Whatever a server does with the ranges, the game ends whole or with the Part's text, and no
// file that failed its checks is ever put in place.
TEST_F(ByFileTest, servers_that_ignore_or_lie_about_ranges_get_the_whole_package_asked) {
    struct Case {
        const char* name;
        std::vector<Fault> faults;  // of p2's answers: the tail, the entry, the whole package
        bool serves_ranges = true;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases = {
        {"ranges ignored", {}, false, {"whole", "whole"}},  // the tail asked for, then all
        {"a directory that does not match", {Fault::OtherRange}, true, {"range", "whole"}},
        {"a wrong length", {Fault::Honest, Fault::WrongLength}, true, {"range", "range", "whole"}},
        {"wrong bytes in the entry",
         {Fault::Honest, Fault::WrongBytes},
         true,
         {"range", "range", "whole"}},
        {"the entry one byte early",
         {Fault::Honest, Fault::OtherRange},
         true,
         {"range", "range", "whole"}},
        {"the entry without its length, on and on",
         {Fault::Honest, Fault::Endless},
         true,
         {"range", "range", "whole"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(game() / "data" / "f1");
        {
            std::lock_guard record(mutex);
            serve_ranges = c.serves_ranges;
            faults["p2.zip"].assign(c.faults.begin(), c.faults.end());
        }
        ASSERT_TRUE(repair());
        expect_game_whole();
        EXPECT_EQ(p2_requests(), c.requests);
    }
    // Lying bytes in the entry, then a damaged whole package: the repair fails with the Part's
    // text and the damaged file stays as it was, never replaced by unchecked bytes.
    serve_ranges = true;
    std::string damaged = test::read_file(game() / "data" / "f1");
    damaged[5] ^= 1;
    test::write_file(game() / "data" / "f1", damaged);
    fail_next("p2.zip",
              {Fault::Honest, Fault::WrongBytes, Fault::Damaged, Fault::Damaged, Fault::Damaged});
    auto failed = repair();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Il file " + manifest["chunks"][1]["name"].get<std::string>() +
                                  " e danneggiato (controllo non superato).");
    EXPECT_EQ(test::read_file(game() / "data" / "f1"), damaged);
}

class PauseTest : public test::PublishedGame {
  protected:
    // The second package comes a byte at a time: the install is still downloading it when paused.
    void SetUp() override {
        PublishedGame::SetUp();
        publish("1.0", v1);
        std::lock_guard record(mutex);
        trickle_package = "p2.zip";
    }
    // Waits until the package's first bytes are on their way.
    bool sending(const std::string& package) {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard record(mutex);
                if (std::find(requested.begin(), requested.end(), package) != requested.end())
                    break;
            }
            std::this_thread::sleep_for(10ms);
        }
        const uint64_t before = body_sent.load();
        for (int i = 0; i < 3000; ++i) {
            if (body_sent.load() >= before + 2) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The install goes on from what the paused one downloaded.
    void resume_and_check() {
        {
            std::lock_guard record(mutex);
            trickle_package.clear();
        }
        take_requests();
        ASSERT_TRUE(install());
        EXPECT_EQ(take_requests(), (std::vector<std::string>{"p2.zip", "p3.zip"}));
        EXPECT_EQ(games::read_install_record(game())->version, "1.0");
        std::lock_guard record(mutex);
        ASSERT_FALSE(ranges.empty()) << "the paused package is continued, not started over";
        EXPECT_TRUE(ranges.back().starts_with("p2.zip ")) << ranges.back();
        ranges.clear();
    }
};

TEST_F(PauseTest, a_paused_install_ends_with_its_text_and_the_next_one_goes_on) {
    auto running = std::async(std::launch::async, [this] { return install(); });
    ASSERT_TRUE(sending("p2.zip"));
    auto answer = call("cancel_install", Json{{"gameId", "demo"}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    auto ended = running.get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "Installazione annullata.");
    EXPECT_EQ(progress().back()["message"], "Installazione annullata.");
    EXPECT_TRUE(fs::exists(game() / "_chunks" / "p1.zip")) << "what was downloaded is kept";
    resume_and_check();
    // Pausing a game with nothing running is no error and changes nothing.
    EXPECT_TRUE(call("cancel_install", Json{{"gameId", "demo"}}));
    EXPECT_TRUE(install());
}

#ifndef _WIN32
// Ctrl+C in tandrel-cli pauses the same way (SIGTERM too).
TEST_F(PauseTest, an_interrupted_command_line_install_ends_with_its_text_and_status_1) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        {
            std::lock_guard record(mutex);
            trickle_package = "p2.zip";
            requested.clear();
        }
        fs::path errors = home.path() / "cli.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::string program = TANDREL_CLI;
        std::string command = "install_game";
        std::string args = R"({"gameId":"demo"})";
        char* argv[] = {program.data(), command.data(), args.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(sending("p2.zip"));
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(test::read_file(errors).find("\nInstallazione annullata.\n"), std::string::npos)
            << test::read_file(errors);
        EXPECT_TRUE(fs::exists(game() / "_chunks" / "p1.zip"));
    }
    resume_and_check();
}

// Ctrl+C while the catalogue is still on its way, before the install has claimed its game: the
// install stops all the same, before it downloads anything.
TEST_F(PauseTest, an_interrupt_before_the_install_claims_its_game_still_stops_it) {
    catalogue_delay = 1500ms;
    take_requests();
    pid_t pid = 0;
    std::string program = TANDREL_CLI;
    std::string command = "install_game";
    std::string args = R"({"gameId":"demo"})";
    char* argv[] = {program.data(), command.data(), args.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 3000 && catalogue_asked.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GT(catalogue_asked.load(), 0);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(take_requests().empty()) << "no package asked for";
    EXPECT_FALSE(fs::exists(game() / "install.json"));
}
#endif

}  // namespace
}  // namespace BraskLauncher
