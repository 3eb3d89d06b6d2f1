/*
 * Drives the account commands through call(), first against a real service and then against
 * scripted HTTP answers. The real service shows that both sides agree on names, passwords and game
 * ids. The script pins exact request bodies, the choice of error text and what becomes of the
 * stored session. Both fixtures build on AppFixture: service_url or point_at() chooses the server,
 * make_state() sets who is signed in, and the settings are read back afterwards to see what a
 * command kept.
 */
#include <gtest/gtest.h>

#include "app/MachineId.h"
#include "app/Session.h"
#include "app/Startup.h"
#include "app/commands/AccountCommands.h"
#include "service/ServiceClient.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"
#include "support/TestHttpServer.h"

namespace BraskLauncher {
namespace {

using namespace std::chrono_literals;
using test::TestReply;
using test::TestRequest;

// Against the real reference service, started with a throwaway database.
class AccountWithService : public test::AppFixture {
  protected:
    // The service member is built before this body runs, so its address can be asked for here,
    // ahead of any call a test makes.
    AccountWithService() { service_url = service.base_url(); }

    // Destroyed before the AppFixture part, so nothing done in that part's teardown can count on
    // the service answering.
    test::ReferenceService service;
};

// Posts directly instead of going through a command, so no check made by a command comes first and
// the service's own rule gives the verdict.
TEST_F(AccountWithService, the_service_takes_every_game_id_the_launcher_takes) {
    ASSERT_TRUE(
        call("register", {{"username", "luigi"}, {"password", "segreta 123"}, {"email", ""}}));
    ASSERT_TRUE(call("login", {{"username", "luigi"}, {"password", "segreta 123"}}));
    // Needs the login above: without it there is no stored token to dereference.
    const std::string token = *app::load_settings().token;
    auto report = [&](const std::string& script, const std::string& id) {
        net::FormFields form{{"token", token}, {"game_id", id}};
        // The slot after the token, giving token, status, game_id; heartbeat.php gets only the
        // token and the id.
        if (script == "update_status.php") form.insert(form.begin() + 1, {"status", "online"});
        auto answer =
            test::run_sync(runtime, service::post_form(client, *state->publisher, script, form));
        // A lost connection and a refusal both come out false; the accepted ids checked first show
        // that the service is reachable.
        return answer && answer->succeeded();
    };
    // The limit itself: 100 characters pass, and the same text with one more "g", 101, is refused.
    const std::string longest(100, 'g');
    for (const std::string& script :
         {std::string("heartbeat.php"), std::string("update_status.php")}) {
        EXPECT_TRUE(report(script, longest)) << script;
        EXPECT_TRUE(report(script, "Gioco con spazi 2.0")) << script;
        EXPECT_FALSE(report(script, longest + "g")) << script;
        EXPECT_FALSE(report(script, "../x")) << script;
    }
}

// One account carried through its whole life. Each step relies on the ones before it, so the order
// matters.
TEST_F(AccountWithService, register_sign_in_use_and_sign_out) {
    auto created =
        call("register", {{"username", "Mario_Rossi"}, {"password", "segreta 123"}, {"email", ""}});
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(*created, "Account creato.");
    EXPECT_FALSE(exists(settings_path()));  // registering stores nothing

    // Differs from the first name only in case, which the service counts as the same name.
    auto again =
        call("register", {{"username", "mario_rossi"}, {"password", "altra12345"}, {"email", ""}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Nome utente gia in uso.");

    auto wrong = call("login", {{"username", "mario_rossi"}, {"password", "sbagliata"}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Nome utente o password non corretti.");

    // Typed in lower case; the service's spelling is what gets stored and shown.
    auto name = call("login", {{"username", "mario_rossi"}, {"password", "segreta 123"}});
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "Mario_Rossi");
    app::Settings stored = app::load_settings();
    EXPECT_EQ(stored.username, "Mario_Rossi");
    // Must stop the test when it fails, because the next line dereferences the token.
    ASSERT_TRUE(stored.token);
    EXPECT_EQ(stored.token->size(), 64u);

    EXPECT_EQ(*call("session"), "Mario_Rossi");
    // Asking for the session reports the player online, so this account is itself counted; other
    // players may raise the number.
    EXPECT_GE(call("online_players")->get<int64_t>(), 1);
    EXPECT_EQ(*call("playtime", {{"gameId", "demo"}}), 0);

    // A wrong old password must change nothing: the next call still succeeds with the original
    // one.
    auto bad_old =
        call("change_password", {{"oldPassword", "nope"}, {"newPassword", "nuovissima1"}});
    ASSERT_FALSE(bad_old);
    EXPECT_EQ(bad_old.error(), "La password attuale non e corretta.");
    EXPECT_EQ(
        *call("change_password", {{"oldPassword", "segreta 123"}, {"newPassword", "nuovissima1"}}),
        "Password cambiata.");

    EXPECT_EQ(*call("logout"), nullptr);
    // Signing out clears the name as well, unlike a refused session, which loses only its token.
    EXPECT_EQ(app::load_settings(), app::Settings{});
    EXPECT_EQ(*call("session"), nullptr);
    EXPECT_TRUE(call("login", {{"username", "Mario_Rossi"}, {"password", "nuovissima1"}}));
}

TEST_F(AccountWithService, a_session_the_service_forgot_is_dropped_but_the_name_stays) {
    // The first three settings are the install folder, the name and the token.
    make_state({std::nullopt, "mario", "not-a-real-token"});
    EXPECT_EQ(*call("session"), nullptr);
    EXPECT_EQ(app::load_settings(), (app::Settings{std::nullopt, "mario", std::nullopt}));
}

// Each call breaks one rule and keeps the other fields valid, so the text shows which rule
// answered: "ab" has 2 characters, "x@" is no address, "corta" has 5.
TEST_F(AccountWithService, registration_rules_come_back_as_the_service_words) {
    auto short_name =
        call("register", {{"username", "ab"}, {"password", "segreta123"}, {"email", ""}});
    EXPECT_EQ(short_name.error(),
              "Il nome utente deve avere da 3 a 20 caratteri tra lettere, numeri e underscore.");
    auto bad_mail =
        call("register", {{"username", "abc"}, {"password", "segreta123"}, {"email", "x@"}});
    EXPECT_EQ(bad_mail.error(), "Indirizzo email non valido.");
    auto short_pass =
        call("register", {{"username", "abc"}, {"password", "corta"}, {"email", "a@b.it"}});
    EXPECT_EQ(short_pass.error(), "La password deve avere da 8 a 72 caratteri.");
}

// Against a scripted server, for answers the reference service never gives.
class AccountWithScript : public test::AppFixture {
  protected:
    // Replaces an earlier server together with its recorded requests, so requests() and
    // requests()[0] start afresh after each call. The address is set last, once the new server
    // exists.
    void serve(std::function<TestReply(const TestRequest&)> handler) {
        server = std::make_unique<test::TestHttpServer>(std::move(handler));
        point_at(server->base_url());
    }
    void serve_body(int status, std::string body) {
        // Captures by copy because the handler outlives this call and its parameters.
        serve([=](const TestRequest&) { return TestReply{.status = status, .body = body}; });
    }
    size_t requests() { return server ? server->requests().size() : 0; }

    std::unique_ptr<test::TestHttpServer> server;
};

// The typed name is not trimmed: its spaces travel as "+", and since this answer carries no
// username, the typed text is what gets returned and stored.
TEST_F(AccountWithScript, login_sends_the_machine_id_and_decides_by_status) {
    serve_body(200, R"({"status":"success","token":"t1"})");
    EXPECT_EQ(*call("login", {{"username", " Typed "}, {"password", "p w"}}), " Typed ");
    EXPECT_EQ(server->requests()[0].body,
              "username=+Typed+&password=p+w&hwid=" + app::machine_id());
    EXPECT_EQ(app::load_settings(), (app::Settings{std::nullopt, " Typed ", "t1"}));
}

TEST_F(AccountWithScript, login_refusals) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // The message is shown even with HTTP 500. "Success" with a capital is not success, and its
    // empty message gives way to the launcher's own text. A missing status is a refusal too.
    const Case cases[] = {
        {500, R"({"status":"error","message":"M"})", "M"},
        {200, R"({"status":"Success","message":""})", "Accesso non riuscito."},
        {200, R"({"message":"x"})", "x"},
        {200, R"({"status":"success","username":"U"})",
         std::string(service::kBadAnswer)},  // no token
    };
    for (const auto& c : cases) {
        serve_body(c.status, c.body);
        auto result = call("login", {{"username", "u"}, {"password", "p"}});
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error(), c.error) << c.body;
    }
    // Not even the last case, whose status was success, may leave settings behind.
    EXPECT_FALSE(exists(settings_path()));
}

TEST_F(AccountWithScript, register_and_change_password_fall_back_to_their_own_texts) {
    serve_body(200, R"({"status":"success"})");
    EXPECT_EQ(*call("register", {{"username", "u"}, {"password", "p"}, {"email", "e"}}),
              "Account creato.");
    EXPECT_EQ(server->requests()[0].body,
              "username=u&password=p&email=e&hwid=" + app::machine_id());
    serve_body(200, R"({"status":"no"})");
    EXPECT_EQ(call("register", {{"username", "u"}, {"password", "p"}, {"email", ""}}).error(),
              "Registrazione non riuscita.");

    // Changing the password needs a token, so the test signs in here by hand.
    make_state({std::nullopt, "u", "tok"});
    // A null message counts like a missing one, so the launcher's text is used.
    serve_body(200, R"({"status":"no","message":null})");
    EXPECT_EQ(call("change_password", {{"oldPassword", "a"}, {"newPassword", "b"}}).error(),
              "Impossibile cambiare la password.");
    EXPECT_EQ(server->requests()[0].body, "token=tok&old_password=a&new_password=b");
    serve_body(200, R"({"status":"success"})");
    EXPECT_EQ(*call("change_password", {{"oldPassword", "a"}, {"newPassword", "b"}}),
              "Password cambiata.");
}

TEST_F(AccountWithScript, signed_out_commands_send_nothing) {
    // An answer that would satisfy the commands, so one that wrongly asked the service would show
    // in its result as well as in the request count.
    serve_body(200, R"({"status":"success","playtime":5})");
    EXPECT_EQ(call("playtime", {{"gameId", "g"}}).error(), "Non hai effettuato l'accesso.");
    EXPECT_EQ(call("change_password", {{"oldPassword", "a"}, {"newPassword", "b"}}).error(),
              "Non hai effettuato l'accesso.");
    EXPECT_EQ(*call("session"), nullptr);
    // A token without a name counts as signed out, yet it is not dropped, since the service never
    // refused it.
    make_state({std::nullopt, std::nullopt, "token-without-name"});
    EXPECT_EQ(*call("session"), nullptr);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(state->settings.copy().token, "token-without-name");

    make_state({});
    EXPECT_EQ(*call("logout"), nullptr);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(test::read_file(settings_path()), app::format_settings({}));
}

TEST_F(AccountWithScript, numbers_are_read_without_looking_at_status) {
    make_state({std::nullopt, "u", "tok"});
    // Neither HTTP 500 nor the error status stops the number from being read, and a null count
    // reads as 0.
    serve_body(500, R"({"status":"error","playtime":3725,"online_players":null})");
    EXPECT_EQ(*call("playtime", {{"gameId", "g 1"}}), 3725);
    EXPECT_EQ(server->requests()[0].body, "token=tok&game_id=g+1");
    EXPECT_EQ(*call("online_players"), 0);
    // A number sent as text is not converted: "3" is a bad answer, not 3.
    serve_body(200, R"({"online_players":"3"})");
    EXPECT_EQ(call("online_players").error(), service::kBadAnswer);
}

TEST_F(AccountWithScript, an_unreachable_service_keeps_the_session_but_logout_still_ends_it) {
    // Nothing listens on a free port, so the connection fails instead of being answered.
    int closed_port = test::free_loopback_port();
    service_url = "http://127.0.0.1:" + std::to_string(closed_port);
    make_state({std::nullopt, "mario", "tok"});
    // No answer is not a refusal: the token is dropped only when the service turns it down.
    EXPECT_EQ(call("session").error(), service::kNoServer);
    EXPECT_EQ(state->settings.copy().token, "tok");
    EXPECT_EQ(*call("logout"), nullptr);
    EXPECT_EQ(app::load_settings(), app::Settings{});
}

TEST_F(AccountWithScript, a_refused_session_is_forgotten_for_the_next_call) {
    serve_body(200, R"({"status":"expired"})");
    make_state({std::nullopt, "mario", "tok"});
    EXPECT_EQ(*call("session"), nullptr);
    // The first call dropped the token, so this one finds nobody signed in and sends nothing; the
    // count stays at 1.
    EXPECT_EQ(*call("session"), nullptr);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(server->requests()[0].body, "token=tok&status=online");
}

TEST_F(AccountWithScript, closing_reports_offline_and_waits_at_most_about_two_seconds) {
    // Far longer than closing may wait, so only the launcher's own limit can end the call in time.
    serve([](const TestRequest&) { return TestReply{.body = "{}", .head_delay = 5s}; });
    make_state({std::nullopt, "mario", "tok"});
    auto start = std::chrono::steady_clock::now();
    app::on_close_requested(*state);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 2500ms);
    // The lower bound shows that closing really waited for the report; the upper one shows that it
    // gave up long before the 5 seconds were over.
    EXPECT_GE(waited, 1500ms);
    ASSERT_EQ(requests(), 1u);
    EXPECT_EQ(server->requests()[0].body, "token=tok&status=offline");

    // Without a token there is nothing to report, so closing returns at once and the same server
    // still counts one request.
    make_state({std::nullopt, "mario", std::nullopt});
    start = std::chrono::steady_clock::now();
    app::on_close_requested(*state);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(requests(), 1u);
}

}  // namespace
}  // namespace BraskLauncher
