// The reference service under a crowd, a locked database, guessing and malformed requests.

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "api/ServiceClient.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a command line and gives its standard output.
std::string run(const std::string& command) {
    // The result is empty both when the command prints nothing and when popen fails, and the exit
    // status from pclose is dropped, so callers have to judge a command by its output.
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Reaches one service by two routes: post() goes through the launcher's own client and gives a
// parsed Resp, while curl_from() chooses the source address and shows the raw body and status.
class ServiceHardening : public test::AppFixture {
  protected:
    ServiceHardening()
        : window_env("TANDREL_THROTTLE_WINDOW_S", "2"),
          base_env("TANDREL_BASE_URL", service.base_url()) {}

    Result<Resp> post(const std::string& script, FormFields fields) {
        return test::run_sync(runtime, post_form(client, script, std::move(fields)));
    }

    // A registered, signed-in player's token.
    std::string player(const std::string& name) {
        // EXPECT and not ASSERT, because ASSERT can be used only in functions returning void. A
        // failed registration or login is recorded and the caller gets an empty token.
        EXPECT_TRUE(
            post("register.php",
                 {{"username", name}, {"password", "segreta 123"}, {"email", ""}, {"hwid", "h"}}));
        auto login =
            post("login.php", {{"username", name}, {"password", "segreta 123"}, {"hwid", "h"}});
        EXPECT_TRUE(login && login->token);
        return login && login->token ? *login->token : std::string();
    }

    // curl from a chosen loopback address, giving "<status> <body>".
    std::string curl_from(const std::string& address, const std::string& script,
                          const std::string& form) {
        // The -w text is printed after the body, so the result ends in a space and the status, as
        // in "... 401". The form sits between single quotes in the shell command and must not hold
        // one itself.
        return run("curl -s --interface " + address + " -w ' %{http_code}' --data '" + form + "' " +
                   service.base_url() + "/api/" + script);
    }

    // Members are built in declaration order, and that order matters: the two-second window is in
    // the environment before the service object is made, and base_env needs that object for its
    // address.
    test::ScopedEnv window_env;
    test::ReferenceService service;
    test::ScopedEnv base_env;
};

TEST_F(ServiceHardening, simultaneous_heartbeats_are_all_answered_and_credited) {
    std::vector<std::string> tokens;
    for (int i = 0; i < 8; ++i) {
        // Players 0 to 3 register before the pause and 4 to 7 after it, so neither group of four
        // passes the limit of five.
        if (i == 4)
            std::this_thread::sleep_for(2100ms);  // five registrations per address and window
        tokens.push_back(player("giocatore_" + std::to_string(i)));
    }
    for (auto& t : tokens)
        ASSERT_TRUE(
            post("update_status.php", {{"token", t}, {"status", "online"}, {"game_id", "demo"}}));
    // Leaves more than one whole second between going online and the heartbeat, since the playtime
    // read at the end must be at least 1.
    std::this_thread::sleep_for(1100ms);
    // The eight heartbeats are started before the first get(), so that they overlap; waiting
    // inside this loop would send them one after another.
    std::vector<std::future<Result<Resp>>> beats;
    for (auto& t : tokens) {
        beats.push_back(test::start(
            runtime, post_form(client, "heartbeat.php", {{"token", t}, {"game_id", "demo"}})));
    }
    for (auto& beat : beats) {
        auto answer = beat.get();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->succeeded()) << answer->message.value_or("");
    }
    for (auto& t : tokens) {
        auto time = post("get_user_playtime.php", {{"token", t}, {"game_id", "demo"}});
        ASSERT_TRUE(time);
        EXPECT_GE(time->playtime.value_or(0), 1);
    }
}

TEST_F(ServiceHardening, a_locked_database_never_signs_the_player_out) {
    if (test::production_stack()) GTEST_SKIP() << "a SQLite write lock";
    ASSERT_TRUE(
        call("register", {{"username", "paziente"}, {"password", "segreta 123"}, {"email", ""}}));
    ASSERT_TRUE(call("login", {{"username", "paziente"}, {"password", "segreta 123"}}));
    // Another program holds the write lock for longer than the service waits.
    const std::string db = (service.data_dir() / "tandrel.sqlite").string();
    // run() blocks until PHP exits, about nine seconds, so it needs a thread of its own. The
    // lambda refers to db, which is safe from dangling because locker is destroyed first and its
    // destructor waits for the thread.
    auto locker = std::async(std::launch::async, [&] {
        return run("php -r '$p = new PDO(\"sqlite:" + db +
                   "\"); $p->exec(\"BEGIN IMMEDIATE\"); "
                   "$p->exec(\"UPDATE users SET hwid = hwid\"); echo \"locked\"; sleep(9);'");
    });
    // Gives PHP time to start and take the lock; the session call must fall while the script still
    // sleeps.
    std::this_thread::sleep_for(500ms);
    auto session = call("session");
    EXPECT_FALSE(session);  // the service could not answer...
    EXPECT_EQ(session.error(), "Risposta del server non valida.");
    EXPECT_TRUE(load_settings().token);  // ...and that is no reason to sign out
    // get() waits for the script to end, which closes its connection and frees the lock, so the
    // last session call finds the database writable again and the same player still signed in.
    EXPECT_EQ(locker.get(), "locked");
    EXPECT_EQ(*call("session"), "paziente");
}

TEST_F(ServiceHardening, guessing_is_throttled_per_address_and_released_after_the_window) {
    player("bersaglio");
    // Five wrong passwords each get an ordinary 401. The sixth request carries the right one and
    // still gets 429, so the count is checked before a correct password can help.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(curl_from("127.0.0.1", "login.php", "username=bersaglio&password=sbagliata"),
                  R"({"status":"error","message":"Nome utente o password non corretti."} 401)");
    }
    const std::string blocked =
        R"({"status":"error","message":"Troppi tentativi. Riprova tra qualche minuto."} 429)";
    EXPECT_EQ(curl_from("127.0.0.1", "login.php", "username=bersaglio&password=segreta 123"),
              blocked);
    // The owner elsewhere is not locked out by someone else's guesses.
    EXPECT_TRUE(curl_from("127.0.0.2", "login.php", "username=bersaglio&password=segreta 123")
                    .ends_with(" 200"));
    // Slightly more than the two-second window set by the fixture, so the guesses have expired.
    std::this_thread::sleep_for(2100ms);
    EXPECT_TRUE(curl_from("127.0.0.1", "login.php", "username=bersaglio&password=segreta 123")
                    .ends_with(" 200"));

    // A third address starts with no attempts counted against it. Five new names pass and the
    // sixth, also unused, is refused, so the cause is the count and not the name.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(curl_from("127.0.0.3", "register.php",
                              "username=nuovo_" + std::to_string(i) + "&password=segreta 123")
                        .ends_with(" 200"));
    }
    EXPECT_EQ(curl_from("127.0.0.3", "register.php", "username=nuovo_9&password=segreta 123"),
              blocked);
}

TEST_F(ServiceHardening, limits_and_malformed_requests_are_refused_with_an_answer) {
    const std::string token = player("limitato");
    // Folds both kinds of refusal into one text: the message of an answer that arrived, or the
    // error of a Result that failed. An answer without a message gives an empty string and fails
    // the comparisons below.
    auto refused = [&](const std::string& script, FormFields fields) {
        auto answer = post(script, std::move(fields));
        return answer ? answer->message.value_or("") : answer.error();
    };
    EXPECT_EQ(refused("login.php", {{"username", "limitato"},
                                    {"password", "segreta 123"},
                                    {"hwid", std::string(7 << 20, 'h')}}),
              "Richiesta troppo grande.");
    // 129 characters is far below the 7 MiB sent above, so here the field is refused and not the
    // size of the request.
    EXPECT_EQ(refused("login.php", {{"username", "limitato"},
                                    {"password", "segreta 123"},
                                    {"hwid", std::string(129, 'h')}}),
              "Dati non validi.");
    EXPECT_EQ(
        refused("login.php", {{"username", "limitato"}, {"password", std::string("a\0b", 3)}}),
        "Dati non validi.");
    // No catalogue has been written yet, so these two ids are refused for their form alone;
    // "altro" below is well formed and fails because games.json lists only "demo".
    EXPECT_EQ(refused("heartbeat.php", {{"token", token}, {"game_id", "<script>"}}),
              "Gioco non valido.");
    EXPECT_EQ(refused("heartbeat.php", {{"token", token}, {"game_id", "../../etc"}}),
              "Gioco non valido.");
    // With a published catalogue, only its games earn playtime.
    test::write_file(service.data_dir() / "www" / "games.json", R"([{"id":"demo"}])");
    EXPECT_EQ(refused("heartbeat.php", {{"token", token}, {"game_id", "altro"}}),
              "Gioco non valido.");
    EXPECT_TRUE(post("heartbeat.php", {{"token", token}, {"game_id", "demo"}})->succeeded());

    if (test::production_stack()) return;  // nginx answers malformed paths itself
    for (const char* path : {"//:99999", "/a%00b"}) {
        EXPECT_EQ(run("curl -s -w ' %{http_code}' '" + service.base_url() + path + "'"),
                  R"({"status":"error","message":"Richiesta non valida."} 400)")
            << path;
    }
    // The request log keeps one line per request, whatever the path holds.
    run("curl -s '" + service.base_url() + "/x%0AGET%20/forged' > /dev/null");
    // %0A decodes to a line break and %20 to a space. A log that wrote the decoded path as it came
    // would hold a second line starting with "GET /forged".
    const std::string log = test::read_file(service.data_dir() / "requests.log");
    EXPECT_EQ(log.find("\nGET /forged"), std::string::npos);
}

}  // namespace
}  // namespace BraskLauncher
