/*
 * Starts small real programs as installed games and checks what is refused, what the game is given
 * and when its end is noticed. install_game() writes a program and its install record, launch_game
 * starts it, and wait_for_exit() watches the host's events for the end. The program leaves its
 * arguments and working folder in files that the tests read afterwards. The last fixture adds the
 * real service, to check what is reported during play.
 */
#include <gtest/gtest.h>

#include <regex>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "app/PlayWatch.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LaunchTest : public test::AppFixture {
  protected:
    fs::path game(const std::string& id) { return games_dir() / id; }

    // An installed game whose program writes its arguments and working folder, then runs a while;
    // through a stub, the program started first starts that one and ends at once.
    void install_game(const std::string& id, const std::string& seconds,
                      const std::string& extra_arg = "x", bool through_stub = false) {
#ifdef _WIN32
        test::write_file(game(id) / "bin" / "play.exe", test::read_file(TEST_GAME));
        // Here the running time and the stub choice are passed in files; the shell script below
        // has them written into its text.
        test::write_file(game(id) / "seconds.txt", seconds);
        if (through_stub) test::write_file(game(id) / "restart.txt", "");
        const std::string program = R"(bin\\play.exe)";
#else
        // The files are written before the sleep, which then keeps the game running. "$@" in
        // quotes keeps each argument whole, and $$ is the shell's own number, so ls lists the
        // game's descriptors and not its own.
        const std::string play =
            "printf '%s\\n' \"$@\" > args.txt\npwd > cwd.txt\nls /proc/$$/fd > fds.txt\nsleep " +
            seconds + "\n";
        // For a stub the work goes into a background subshell, so the script started first ends at
        // once while the subshell plays on.
        test::write_file(game(id) / "bin" / "play.sh",
                         "#!/bin/sh\n" + (through_stub ? "(\n" + play + ") &\n" : play));
        // No execute bit: the launcher gives it to the owner before starting.
        fs::permissions(game(id) / "bin" / "play.sh",
                        fs::perms::owner_read | fs::perms::owner_write);
        // A raw string, so both backslashes reach the JSON, which reads them as one: bin\play.sh.
        // The launcher has to take that as a separator to find bin/play.sh.
        const std::string program = R"(bin\\play.sh)";
#endif
        test::write_file(game(id) / "install.json",
                         R"({"version":"1","executable":")" + program +
                             R"(","launch_args":["--nome","Mario Rossi",")" + extra_arg + R"("]})");
    }

    // Gives the event's payload, the game's id, or nothing once the limit has passed.
    std::optional<Json> wait_for_exit(std::chrono::seconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            for (auto& [name, payload] : host.events()) {
                if (name == "game-exited") return payload;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
};

TEST_F(LaunchTest, refusals) {
    // A program without install.json does not count as installed.
    test::write_file(game("norecord") / "bin" / "play.sh", "#!/bin/sh\n");
    test::write_file(game("absolute") / "install.json",
                     Json{{"executable", test::kAbsoluteProgram}}.dump());
    // Steps into bin, back to the game folder and then out of it, so it is refused although it
    // starts inside.
    test::write_file(game("climb") / "install.json", R"({"executable":"bin/../../x"})");
    test::write_file(game("empty") / "install.json", R"({})");
    test::write_file(game("missing") / "install.json", R"({"executable":"bin/gone.sh"})");
    // The path exists but is a folder, which is treated like a missing program.
    test::write_file(game("folder") / "install.json", R"({"executable":"bin"})");
    fs::create_directories(game("folder") / "bin");
    test::write_file(game("notexec") / "install.json", R"({"executable":"data.bin"})");
    // Passes the launcher's own checks, so the refusal comes from the system and its text is
    // appended. The length counts four escaped bytes and seven letters.
    test::write_file(game("notexec") / "data.bin", std::string("\x7f\x45\x4c\x46garbage", 11));
    std::vector<std::pair<std::string, std::string>> cases = {
        {"../x", "Identificativo del gioco non valido."},
        {"never", "Il gioco non e installato."},
        {"norecord", "Il gioco non e installato."},
        {"absolute", "Eseguibile del gioco non valido."},
        {"climb", "Eseguibile del gioco non valido."},
        {"empty", "Eseguibile del gioco non valido."},
        {"missing", "File del gioco mancanti. Usa Ripara."},
        {"folder", "File del gioco mancanti. Usa Ripara."},
        {"notexec", "Impossibile avviare il gioco: Exec format error"},
    };
    // Links inside the game folder never lead the start outside it.
    test::write_file(home.path() / "outside" / "evil.sh", "#!/bin/sh\ntouch started\n");
    // Not executable, so a change to this file's permissions can be detected at the end.
    fs::permissions(home.path() / "outside" / "evil.sh",
                    fs::perms::owner_read | fs::perms::owner_write);
    test::write_file(game("linked") / "install.json", R"({"executable":"run.sh"})");
    // The case is added only where the link could be made.
    if (test::make_link(home.path() / "outside" / "evil.sh", game("linked") / "run.sh"))
        cases.push_back({"linked", "Eseguibile del gioco non valido."});
    test::write_file(game("linkdir") / "install.json", R"({"executable":"bin/evil.sh"})");
    if (test::make_folder_link(home.path() / "outside", game("linkdir") / "bin"))
        cases.push_back({"linkdir", "Eseguibile del gioco non valido."});
#ifndef _WIN32
    // A second name of an outside file: never made executable, so it cannot start.
    test::write_file(game("hardlink") / "install.json", R"({"executable":"evil.sh"})");
    // Both names share one set of permissions, so making the game's file executable would change
    // the outside file too.
    fs::create_hard_link(home.path() / "outside" / "evil.sh", game("hardlink") / "evil.sh");
    cases.push_back({"hardlink", "Impossibile avviare il gioco: Permission denied"});
    // A game folder everyone may write: anyone could have swapped the program.
    install_game("shared", "0");
    // The game is otherwise complete, so only the open permissions can be the reason for the
    // refusal.
    fs::permissions(game("shared"), fs::perms::all);
    cases.push_back({"shared", "La cartella " + game("shared").string() +
                                   " non e sicura: appartiene a un altro utente o altri utenti "
                                   "possono modificarla."});
#endif
    for (const auto& [id, error] : cases)
        EXPECT_EQ(call("launch_game", {{"gameId", id}}).error(), error) << id;
    // A start that was refused must not announce an end either.
    EXPECT_TRUE(host.events().empty());
#ifndef _WIN32
    // The links above must not have led to the outside file being made executable.
    EXPECT_EQ(fs::status(home.path() / "outside" / "evil.sh").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(LaunchTest, a_relative_install_folder_still_starts_the_game) {
    install_game("rel", "0");
    // Comes back empty when no relative path exists, as between two drives.
    const fs::path relative = fs::relative(games_dir());
    if (relative.empty()) GTEST_SKIP() << "the games are on another drive than the working folder";
    // The game runs in its own folder, so a relative program path passed on as it is would be
    // looked up from the wrong place.
    make_state({relative.string(), std::nullopt, std::nullopt});
    EXPECT_EQ(*call("launch_game", {{"gameId", "rel"}}), nullptr);
    ASSERT_TRUE(wait_for_exit(10s));
    EXPECT_TRUE(fs::exists(game("rel") / "args.txt"));
}

TEST_F(LaunchTest, a_short_game_signed_out_starts_with_its_arguments_and_ends) {
    // The double space shows whether an argument is split or rebuilt on its way to the game.
    install_game("short", "1", "a b  c");
#ifndef _WIN32
    // A descriptor of the launcher's that a library opened without close-on-exec.
    constexpr int kInheritable = 57;
    int opened = ::open("/dev/null", O_RDONLY);
    // dup2 leaves close-on-exec off on the new descriptor, so the game would inherit it unless the
    // launcher prevents that.
    ASSERT_EQ(::dup2(opened, kInheritable), kInheritable);
    ::close(opened);
#endif
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(*call("launch_game", {{"gameId", "short"}}), nullptr);
    auto exited = wait_for_exit(10s);
    ASSERT_TRUE(exited);
    EXPECT_EQ(*exited, "short");
    // Noticed at the first 5-second check.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);
    EXPECT_EQ(test::read_file(game("short") / "args.txt"), "--nome\nMario Rossi\na b  c\n");
    EXPECT_EQ(test::read_file(game("short") / "cwd.txt"), game("short").string() + "\n");
#ifndef _WIN32
    ::close(kInheritable);
    // The game got the standard three and nothing of the launcher's.
    std::string fds = test::read_file(game("short") / "fds.txt");
    EXPECT_EQ(fds.find(std::to_string(kInheritable)), std::string::npos) << fds;
#endif
}

// Started through a stub that ends at once, the game plays on until the program it started ends.
TEST_F(LaunchTest, a_game_started_through_a_stub_runs_until_what_it_started_ends) {
    // Seven seconds outlast the first 5-second check. Were the stub's own end taken for the
    // game's, the event would come at about 5 seconds and break the lower bound.
    install_game("stub", "7", "x", true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(*call("launch_game", {{"gameId", "stub"}}), nullptr);
    ASSERT_TRUE(wait_for_exit(20s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 7s);
    EXPECT_EQ(test::read_file(game("stub") / "args.txt"), "--nome\nMario Rossi\nx\n");
}

class LaunchWithService : public LaunchTest {
  protected:
    // The service member already exists when this body runs, so its address is known.
    LaunchWithService() { service_url = service.base_url(); }

    // ASSERT needs a function returning void, and a failure leaves only this helper, not the test
    // that called it.
    void sign_in() {
        ASSERT_TRUE(call("register",
                         {{"username", "giocatore"}, {"password", "segreta123"}, {"email", ""}}));
        ASSERT_TRUE(call("login", {{"username", "giocatore"}, {"password", "segreta123"}}));
    }

    // The scripts the service was asked for, in order.
    std::vector<std::string> service_calls() {
        std::vector<std::string> calls;
        std::string log = test::read_file(service.data_dir() / "requests.log");
        // The second group is the script's name without its ending: "POST /api/heartbeat.php"
        // gives "heartbeat".
        static const std::regex line(R"((GET|POST) /api/([a-z_]+)\.php)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line);
             it != std::sregex_iterator(); ++it) {
            calls.push_back((*it)[2]);
        }
        return calls;
    }

    test::ReferenceService service;
};

TEST_F(LaunchWithService, a_minute_of_play_is_reported_and_counted) {
    sign_in();
    // Just over a minute, long enough for one heartbeat and too short for a second.
    install_game("long", "62");
    // Remembers how many calls signing in made, so that they can be left out below.
    auto before = service_calls().size();
    ASSERT_TRUE(call("launch_game", {{"gameId", "long"}}));
    ASSERT_TRUE(wait_for_exit(90s));
    auto calls = service_calls();
    std::vector<std::string> watch(calls.begin() + static_cast<long>(before), calls.end());
    // One status report at the start, one heartbeat during play and one status report at the end,
    // in that order.
    EXPECT_EQ(watch, (std::vector<std::string>{"update_status", "heartbeat", "update_status"}));
    int64_t seconds = call("playtime", {{"gameId", "long"}})->get<int64_t>();
    // The game runs 62 seconds; the range allows for delays in reporting and for an end noticed
    // only at the next check.
    EXPECT_GE(seconds, 58);
    EXPECT_LE(seconds, 65);
}

}  // namespace
}  // namespace BraskLauncher
