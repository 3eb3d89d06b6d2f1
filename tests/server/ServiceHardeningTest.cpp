// The reference service under a crowd, a locked database, guessing and malformed requests.

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <map>

#include "service/ServiceClient.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) {
    return test::shell_output(command);
}

class ServiceHardening : public test::AppFixture {
  protected:
    // A throttle window short enough to wait for in a test, and long enough for five slow
    // password checks on a loaded machine to fall inside it.
    explicit ServiceHardening(const char* throttle_window_s = "6")
        : window_env("TANDREL_THROTTLE_WINDOW_S", throttle_window_s) {
        service_url = service.base_url();
    }

    Result<service::Envelope> post(const std::string& script, net::FormFields fields) {
        return test::run_sync(
            runtime, service::post_form(client, *state->publisher, script, std::move(fields)));
    }

    // A registered, signed-in player's token.
    std::string player(const std::string& name) {
        EXPECT_TRUE(
            post("register.php",
                 {{"username", name}, {"password", "segreta 123"}, {"email", ""}, {"hwid", "h"}}));
        auto login =
            post("login.php", {{"username", name}, {"password", "segreta 123"}, {"hwid", "h"}});
        EXPECT_TRUE(login && login->token);
        return login && login->token ? *login->token : std::string();
    }

    // curl from a chosen loopback address, giving "<body> <status>".
    std::string curl_from(const std::string& address, const std::string& script,
                          const std::string& form, const std::string& base = {}) {
        return run("curl -s --interface " + address + " -w ' %{http_code}' --data '" + form + "' " +
                   (base.empty() ? service.base_url() : base) + "/api/" + script);
    }

    // The same request `count` times at once; the statuses answered, by how often.
    std::map<std::string, int> crowd(int count, const std::string& address,
                                     const std::string& script, const std::string& form) {
        std::vector<std::future<std::string>> answers;
        for (int i = 0; i < count; ++i) {
            answers.push_back(
                std::async(std::launch::async, [&] { return curl_from(address, script, form); }));
        }
        std::map<std::string, int> statuses;
        for (auto& answer : answers) {
            std::string text = answer.get();
            ++statuses[text.substr(text.rfind(' ') + 1)];
        }
        return statuses;
    }

    test::ScopedEnv window_env;
    test::ReferenceService service;
};

TEST_F(ServiceHardening, simultaneous_heartbeats_are_all_answered_and_credited) {
    std::vector<std::string> tokens;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            std::this_thread::sleep_for(6100ms);  // five registrations per address and window
        tokens.push_back(player("giocatore_" + std::to_string(i)));
    }
    for (auto& t : tokens)
        ASSERT_TRUE(
            post("update_status.php", {{"token", t}, {"status", "online"}, {"game_id", "demo"}}));
    std::this_thread::sleep_for(1100ms);
    std::vector<std::future<Result<service::Envelope>>> beats;
    for (auto& t : tokens) {
        beats.push_back(
            test::start(runtime, service::post_form(client, *state->publisher, "heartbeat.php",
                                                    {{"token", t}, {"game_id", "demo"}})));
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
    auto locker = std::async(std::launch::async, [&] {
        return run("php -r '$p = new PDO(\"sqlite:" + db +
                   "\"); $p->exec(\"BEGIN IMMEDIATE\"); "
                   "$p->exec(\"UPDATE users SET hwid = hwid\"); echo \"locked\"; sleep(9);'");
    });
    std::this_thread::sleep_for(500ms);
    auto session = call("session");
    EXPECT_FALSE(session);  // the service could not answer...
    EXPECT_EQ(session.error(), "Risposta del server non valida.");
    EXPECT_TRUE(app::load_settings().token);  // ...and that is no reason to sign out
    EXPECT_EQ(locker.get(), "locked");
    EXPECT_EQ(*call("session"), "paziente");
}

TEST_F(ServiceHardening, guessing_is_throttled_per_address_and_released_after_the_window) {
    player("bersaglio");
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
    std::this_thread::sleep_for(6100ms);
    EXPECT_TRUE(curl_from("127.0.0.1", "login.php", "username=bersaglio&password=segreta 123")
                    .ends_with(" 200"));
}

TEST_F(ServiceHardening, crowds_of_correct_sign_ins_are_all_answered) {
    player("folla");
    for (int count : {8, 32, 64}) {
        EXPECT_EQ(crowd(count, "127.0.0.1", "login.php", "username=folla&password=segreta 123"),
                  (std::map<std::string, int>{{"200", count}}))
            << count << " at once";
    }
}

// A window no test run outlasts: every guess below counts, however slowly the machine answers.
class ServiceGuesses : public ServiceHardening {
  protected:
    ServiceGuesses() : ServiceHardening("600") {}
};

TEST_F(ServiceGuesses, sent_together_they_get_no_more_refusals_than_the_limit) {
    const std::string token = player("assediato");
    // Five wrong passwords from one address per account and window, however they arrive.
    EXPECT_EQ(crowd(16, "127.0.0.4", "login.php", "username=assediato&password=sbagliata"),
              (std::map<std::string, int>{{"401", 5}, {"429", 11}}));
    // The right one from there waits for the window; the owner elsewhere is not locked out.
    EXPECT_TRUE(curl_from("127.0.0.4", "login.php", "username=assediato&password=segreta 123")
                    .ends_with(" 429"));

    // A wrong old password is a guess as well, counted with the sign-ins.
    const std::string change = "token=" + token + "&new_password=nuovissima1&old_password=";
    EXPECT_EQ(crowd(8, "127.0.0.5", "change_password.php", change + "sbagliata"),
              (std::map<std::string, int>{{"401", 5}, {"429", 3}}));
    EXPECT_TRUE(curl_from("127.0.0.5", "login.php", "username=assediato&password=sbagliata")
                    .ends_with(" 429"));
    EXPECT_TRUE(
        curl_from("127.0.0.6", "change_password.php", change + "segreta 123").ends_with(" 200"));
}

TEST_F(ServiceGuesses, registrations_from_one_address_are_limited) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(curl_from("127.0.0.3", "register.php",
                              "username=nuovo_" + std::to_string(i) + "&password=segreta 123")
                        .ends_with(" 200"));
    }
    EXPECT_EQ(
        curl_from("127.0.0.3", "register.php", "username=nuovo_9&password=segreta 123"),
        R"({"status":"error","message":"Troppi tentativi. Riprova tra qualche minuto."} 429)");
}

TEST_F(ServiceHardening, games_reported_together_share_the_time_that_passed) {
    std::string games = "[";
    for (int i = 1; i <= 5; ++i)
        games += (i > 1 ? ",{\"id\":\"g" : "{\"id\":\"g") + std::to_string(i) + "\"}";
    test::write_file(service.data_dir() / "www" / "games.json", games + "]");
    const std::string token = player("multigioco");
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(
            post("update_status.php",
                 {{"token", token}, {"status", "online"}, {"game_id", "g" + std::to_string(i)}}));
    }
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 4; ++round) {
        std::this_thread::sleep_for(1s);
        std::vector<std::future<Result<service::Envelope>>> beats;
        for (int i = 1; i <= 5; ++i) {
            beats.push_back(test::start(
                runtime,
                service::post_form(client, *state->publisher, "heartbeat.php",
                                   {{"token", token}, {"game_id", "g" + std::to_string(i)}})));
        }
        for (auto& beat : beats) ASSERT_TRUE(beat.get());
    }
    auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    int64_t credited = 0;
    for (int i = 1; i <= 5; ++i) {
        auto time =
            post("get_user_playtime.php", {{"token", token}, {"game_id", "g" + std::to_string(i)}});
        ASSERT_TRUE(time);
        credited += time->playtime.value_or(0);
    }
    // Whole seconds on the service's clock: one more than measured here at most.
    EXPECT_GE(credited, 3);
    EXPECT_LE(credited, elapsed + 1);
}

TEST_F(ServiceHardening, without_a_catalogue_no_game_earns_playtime_unless_the_operator_says_so) {
    test::ScopedEnv strict_env("TANDREL_CREDIT_UNPUBLISHED", "off");
    test::ReferenceService strict;
    const std::string base = strict.base_url();
    curl_from("127.0.0.7", "register.php", "username=senza&password=segreta 123", base);
    std::string login =
        curl_from("127.0.0.7", "login.php", "username=senza&password=segreta 123", base);
    auto at = login.find("\"token\":\"");
    ASSERT_NE(at, std::string::npos) << login;
    const std::string token = login.substr(at + 9, 64);
    EXPECT_EQ(curl_from("127.0.0.7", "heartbeat.php", "token=" + token + "&game_id=demo", base),
              R"({"status":"error","message":"Gioco non valido."} 400)");
    test::write_file(strict.data_dir() / "www" / "games.json", R"([{"id":"demo"}])");
    EXPECT_EQ(curl_from("127.0.0.7", "heartbeat.php", "token=" + token + "&game_id=demo", base),
              R"({"status":"success"} 200)");
}

TEST_F(ServiceHardening, another_local_account_reaches_neither_the_database_nor_the_scripts) {
    if (!test::production_stack()) GTEST_SKIP() << "the production form's own processes";
    const std::string run_dir = (service.data_dir() / "run").string();
    const bool cluster = test::cluster_form();
    const std::string pg_socket = run_dir + (cluster ? "/pg-a" : "/pg");
    // Only HAProxy (the cluster) or nginx listens on a TCP port: no database, pool or script.
    const std::string listeners = run("ss -ltnpH");
    for (const char* program : {"postgres", "php-fpm", "redis", "pgbouncer"})
        EXPECT_EQ(listeners.find(program), std::string::npos) << program << "\n" << listeners;
    // Another account ("nobody", or "www-data" that every other PHP site shares) can open neither
    // the database's socket nor php-fpm's; nginx's own account ("tandrel-web") opens php-fpm's.
    EXPECT_EQ(run("runuser -u nobody -- psql -h " + pg_socket +
                  " -d tandrel -U tandrel -tAc 'SELECT 1' 2>&1 | grep -c 'Permission denied'"),
              "1\n");
    const std::string fpm_socket = run_dir + (cluster ? "/fpm/node-1.sock" : "/fpm/pool-1.sock");
    ASSERT_TRUE(fs::is_socket(fpm_socket)) << fpm_socket;
    const auto opens = [&](const std::string& account, const std::string& socket) {
        return run("runuser -u " + account + " -- php -r 'echo @stream_socket_client(\"unix://" +
                   socket + "\") === false ? \"refused\" : \"open\";'");
    };
    for (const auto& [account, answer] :
         {std::pair{"nobody", "refused"}, {"www-data", "refused"}, {"tandrel-web", "open"}}) {
        EXPECT_EQ(opens(account, fpm_socket), answer) << account;
    }
    if (cluster) {
        // Redis and PgBouncer are the scripts' alone; the nodes, HAProxy's alone.
        for (const std::string& socket :
             {run_dir + "/redis/redis.sock", run_dir + "/pgbouncer/.s.PGSQL.6432"}) {
            ASSERT_TRUE(fs::is_socket(socket)) << socket;
            for (const char* account : {"nobody", "www-data", "tandrel-web"})
                EXPECT_EQ(opens(account, socket), "refused") << account << " " << socket;
            EXPECT_EQ(opens("tandrel", socket), "open") << socket;
        }
        EXPECT_EQ(opens("nobody", run_dir + "/nodes/node-1.sock"), "refused");
        EXPECT_EQ(opens("tandrel", run_dir + "/nodes/node-1.sock"), "refused");
        EXPECT_EQ(opens("tandrel-web", run_dir + "/nodes/node-1.sock"), "open");
    }
    // The service's own role owns its tables and nothing more: no superuser, no programs.
    const std::string as_service =
        "runuser -u tandrel -- psql -h " + pg_socket + " -d tandrel -tAc ";
    EXPECT_EQ(run(as_service + "\"SELECT rolsuper FROM pg_roles WHERE rolname = current_user\""),
              "f\n");
    EXPECT_NE(run(as_service + "\"COPY (SELECT 1) TO PROGRAM 'true'\" 2>&1").find("ERROR"),
              std::string::npos);
}

TEST_F(ServiceHardening, php_settings_sent_with_a_request_change_nothing) {
    const fs::path prepend = service.data_dir() / "prepend.php";
    test::write_file(prepend, "<?php echo 'prepended ';");
    fs::permissions(prepend,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A setting that would put text before every answer, in each spelling a client may send.
    for (const char* header : {"PHP-Value", "PHP_VALUE", "PHP-Admin-Value", "PHP_ADMIN_VALUE"}) {
        EXPECT_EQ(run("curl -s -w ' %{http_code}' -H '" + std::string(header) +
                      ": auto_prepend_file=" + prepend.string() + "' " + service.base_url() +
                      "/api/get_online_players.php"),
                  R"({"status":"success","online_players":0} 200)")
            << header;
    }
}

// Published files are served in parts too, as every static server does: one range per request.
TEST_F(ServiceHardening, published_files_answer_single_ranges) {
    fs::create_directories(service.data_dir() / "www" / "g");
    test::write_file(service.data_dir() / "www" / "g" / "p.zip", "0123456789");
    struct Case {
        const char* range;
        const char* answer;        // "<body> <status> <Content-Range>", the body of a 416 left out
        bool router_only = false;  // nginx answers these its own way (416, several parts)
    };
    const Case cases[] = {
        {"", "0123456789 200 "},
        {"bytes=3-", "3456789 206 bytes 3-9/10"},
        {"bytes=2-4", "234 206 bytes 2-4/10"},
        {"bytes=8-20", "89 206 bytes 8-9/10"},
        {"bytes=-3", "789 206 bytes 7-9/10"},
        {"bytes=10-", " 416 bytes */10"},
        {"bytes=4-2", "0123456789 200 ", true},      // not a valid range: the whole file
        {"bytes=0-1,4-5", "0123456789 200 ", true},  // several ranges: the whole file
    };
    for (const Case& c : cases) {
        if (c.router_only && test::production_stack()) continue;
        std::string header = *c.range ? std::string(" -H 'Range: ") + c.range + "'" : "";
        std::string out = run("curl -s -D " + (service.data_dir() / "head").string() + header +
                              " -w ' %{http_code}' " + service.base_url() + "/g/p.zip");
        std::string head = test::read_file(service.data_dir() / "head");
        std::string said;
        auto at = head.find("Content-Range: ");
        if (at == std::string::npos) at = head.find("content-range: ");
        if (at != std::string::npos) said = head.substr(at + 15, head.find('\r', at) - at - 15);
        if (out.ends_with(" 416")) out = " 416";
        EXPECT_EQ(out + " " + said, c.answer) << c.range;
    }
}

TEST_F(ServiceHardening, limits_and_malformed_requests_are_refused_with_an_answer) {
    const std::string token = player("limitato");
    auto refused = [&](const std::string& script, net::FormFields fields) {
        auto answer = post(script, std::move(fields));
        return answer ? answer->message.value_or("") : answer.error();
    };
    EXPECT_EQ(refused("login.php", {{"username", "limitato"},
                                    {"password", "segreta 123"},
                                    {"hwid", std::string(7 << 20, 'h')}}),
              "Richiesta troppo grande.");
    EXPECT_EQ(refused("login.php", {{"username", "limitato"},
                                    {"password", "segreta 123"},
                                    {"hwid", std::string(129, 'h')}}),
              "Dati non validi.");
    EXPECT_EQ(
        refused("login.php", {{"username", "limitato"}, {"password", std::string("a\0b", 3)}}),
        "Dati non validi.");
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
    const std::string log = test::read_file(service.data_dir() / "requests.log");
    EXPECT_EQ(log.find("\nGET /forged"), std::string::npos);
}

}  // namespace
}  // namespace BraskLauncher
