/*
 * Checks how requests to a service's scripts are addressed, sent and judged, using local HTTP
 * servers whose replies each test scripts. A test hands a request to the fixture's runtime and
 * client, waits for the result, then compares it with what the server recorded. Failures fall into
 * two kinds that the tests keep apart: no usable response was reached, or a response began but its
 * body was late, cut short or not a valid envelope. The base address rules are tested first,
 * without a server.
 */
#include <gtest/gtest.h>

#include "core/BuildConfig.h"
#include "service/ServiceClient.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

using namespace std::chrono_literals;
using test::TestReply;
using test::TestRequest;

TEST(BaseUrl, reads_the_variable_anew_and_drops_trailing_slashes) {
    struct Case {
        std::optional<std::string> env;
        std::string expected;
    };
    const std::string fallback = config::kDefaultBaseUrl;
    // A value that is empty, all blanks or not valid Unicode counts as unset and gives the
    // fallback. Any other value is kept untrimmed apart from slashes at its very end, so "///"
    // becomes an empty address and not the fallback.
    const Case cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {" \t ", fallback},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://h/base///", "http://h/base"},
        {"http://h/ ", "http://h/ "},  // a blank after the slash keeps both
        {"///", ""},
        {"\xFF", fallback},  // not valid Unicode
    };
    for (const auto& c : cases)
        EXPECT_EQ(service::service_base_url(c.env), c.expected) << c.env.value_or("<unset>");
    // The program's own publisher reads the variable.
    test::ScopedEnv env("TANDREL_BASE_URL", "http://h/x//");
    // Both trailing slashes are dropped before the path is joined on, so the path's own leading
    // slash is the only one left between them.
    EXPECT_EQ(service::Publisher::of_this_program().address("/api/login.php"),
              "http://h/x/api/login.php");
}

class ServiceClientTest : public ::testing::Test {
  protected:
    void SetUp() override { client = *net::http::Client::create(); }
    // Requests on the runtime use the client, so the runtime stops first and the client is shut
    // down after it.
    void TearDown() override {
        runtime.stop();
        client.shutdown();
    }

    // Blocks until the request has ended, so a server local to the test outlives the call. The
    // default field is filler for tests that look only at the answer.
    Result<service::Envelope> post(test::TestHttpServer& server,
                                   net::FormFields fields = {{"a", "b"}},
                                   std::chrono::milliseconds timeout = service::kScriptTimeout) {
        return test::run_sync(
            runtime, service::post_form(client, test::publisher_at(server.base_url()), "login.php",
                                        std::move(fields), {.timeout = timeout}));
    }

    Runtime runtime;
    net::http::Client client = *net::http::Client::create();
};

TEST_F(ServiceClientTest, the_address_is_read_by_the_url_standard) {
    test::TestHttpServer server(
        [](const TestRequest&) { return TestReply{.body = R"({"status":"success"})"}; });
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string base;
        bool reaches;
    };
    // For http the standard reads backslashes as slashes and does not insist on the two slashes
    // after the scheme, so the last two rows name the same server as the usual spelling.
    const Case cases[] = {
        {"127.0.0.1:" + port, false},  // no scheme: not an address
        {"localhost:" + port, false},  // "localhost" read as a scheme
        {"ftp://127.0.0.1:" + port, false},
        {"  http://127.0.0.1:" + port, true},  // blanks in front are no part of it
        {"http://127.0.0.1:\t" + port, true},  // nor is a tab anywhere
        {"http:127.0.0.1:" + port, true},
        {"http:\\\\127.0.0.1:" + port, true},
    };
    for (const Case& c : cases) {
        // One server handles all the cases and its record keeps growing, so each case compares
        // against the count just before it. A refused address must add nothing, which shows that
        // it failed before any request was sent there.
        size_t before = server.requests().size();
        auto answer = test::run_sync(runtime, service::post_form(client, test::publisher_at(c.base),
                                                                 "login.php", {{"a", "b"}}));
        EXPECT_EQ(answer.has_value(), c.reaches) << c.base;
        if (!c.reaches) {
            EXPECT_EQ(answer.error(), service::kNoServer) << c.base;
        }
        EXPECT_EQ(server.requests().size(), before + (c.reaches ? 1 : 0)) << c.base;
    }
}

TEST_F(ServiceClientTest, sends_the_form_in_order_with_the_client_headers) {
    test::TestHttpServer server(
        [](const TestRequest&) { return TestReply{.body = R"({"status":"success"})"}; });
    // The blank and the ampersand test the escaping: they must arrive as "+" and "%26", otherwise
    // "p&ss" would split into two fields.
    auto resp = post(server, {{"username", "mario rossi"}, {"password", "p&ss"}, {"hwid", "ab"}});
    ASSERT_TRUE(resp) << resp.error();
    EXPECT_TRUE(resp->succeeded());
    auto requests = server.requests();
    // Fatal on a mismatch, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/login.php");
    EXPECT_EQ(requests[0].body, "username=mario+rossi&password=p%26ss&hwid=ab");
    EXPECT_EQ(requests[0].headers["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].headers["user-agent"], "Tandrel/2.0.0");
    EXPECT_EQ(requests[0].headers["accept"], "*/*");
}

TEST_F(ServiceClientTest, get_script_sends_no_body_and_no_content_type) {
    test::TestHttpServer server(
        [](const TestRequest&) { return TestReply{.body = R"({"online_players":3})"}; });
    auto resp =
        test::run_sync(runtime, service::get_script(client, test::publisher_at(server.base_url()),
                                                    "get_online_players.php"));
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->online_players, 3);
    // With no request recorded, at() throws and fails the test instead of reading past the end.
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/get_online_players.php");
    EXPECT_FALSE(request.headers.contains("content-type"));
}

TEST_F(ServiceClientTest, reads_the_envelope_by_its_rules) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool valid;
    };
    // The HTTP status does not decide validity; the body does. Null passes for online_players but
    // not for status, and numbers must be written as plain integers: 12.0 and 1e3 fail although
    // their values are whole.
    const Case cases[] = {
        {"all fields", 200,
         R"({"status":"success","message":"m","username":"U","token":"t","online_players":2,"playtime":60})",
         true},
        {"byte order mark", 200, "\xEF\xBB\xBF{\"status\":\"success\"}", true},
        {"two byte order marks", 200, "\xEF\xBB\xBF\xEF\xBB\xBF{\"status\":\"success\"}", false},
        {"500 with a valid envelope", 500, R"({"status":"error","message":"M"})", true},
        {"200 with an HTML page", 200, "<html>oops</html>", false},
        {"empty body", 200, "", false},
        {"repeated key", 200, R"({"status":"success","status":"success"})", false},
        {"trailing text", 200, R"({"status":"success"}x)", false},
        {"status null", 200, R"({"status":null})", false},
        {"status a number", 200, R"({"status":1})", false},
        {"online_players null reads as absent", 200, R"({"online_players":null})", true},
        {"online_players a string", 200, R"({"online_players":"12"})", false},
        {"playtime a float", 200, R"({"playtime":12.0})", false},
        {"playtime in exponent form", 200, R"({"playtime":1e3})", false},
        {"unknown key", 200, R"({"status":"success","extra":[1,{}]})", true},
        {"not an object", 200, R"(["status"])", false},
    };
    for (const auto& c : cases) {
        // A fresh server for each case; its handler refers to the current case, which outlives it
        // within the loop pass.
        test::TestHttpServer server(
            [&](const TestRequest&) { return TestReply{.status = c.status, .body = c.body}; });
        auto resp = post(server);
        EXPECT_EQ(resp.has_value(), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_EQ(resp.error(), service::kBadAnswer) << c.name;
        }
    }
}

TEST_F(ServiceClientTest, tells_no_answer_from_a_broken_answer) {
    // The head is held for 1500 ms against a 700 ms limit, so time runs out before any response
    // begins.
    test::TestHttpServer slow_head(
        [](const TestRequest&) { return TestReply{.body = "{}", .head_delay = 1500ms}; });
    EXPECT_EQ(post(slow_head, {}, 700ms).error(), service::kNoServer);

    // Here only the body is late. The same limit covers reading it, but since a response had begun
    // the error is the other one.
    test::TestHttpServer slow_body(
        [](const TestRequest&) { return TestReply{.body = "{}", .body_delay = 1500ms}; });
    EXPECT_EQ(post(slow_body, {}, 700ms).error(), service::kBadAnswer);

    // The text is valid JSON and an unknown key is allowed, so the failure can only come from the
    // cut transfer.
    test::TestHttpServer cut_body([](const TestRequest&) {
        return TestReply{.body = R"({"status":"success","x":"yyyy"})", .cut_body = true};
    });
    EXPECT_EQ(post(cut_body).error(), service::kBadAnswer);
}

TEST_F(ServiceClientTest, unreachable_or_unreadable_addresses_mean_no_server) {
    // The port comes from a real server that is destroyed at the end of the block, leaving a port
    // where nothing should be listening.
    int closed_port;
    {
        test::TestHttpServer gone([](const TestRequest&) { return TestReply{}; });
        closed_port = gone.port();
    }
    // The first address is well formed and fails on connecting; the others cannot be used as http
    // addresses at all. Callers get the same error for both.
    for (std::string address :
         {"http://127.0.0.1:" + std::to_string(closed_port), std::string("127.0.0.1"),
          std::string("ftp://127.0.0.1"), std::string("http://exa mple")}) {
        auto resp = test::run_sync(
            runtime, service::post_form(client, test::publisher_at(address), "login.php", {}));
        ASSERT_FALSE(resp) << address;
        EXPECT_EQ(resp.error(), service::kNoServer) << address;
    }
}

TEST_F(ServiceClientTest, follows_redirects_but_a_failed_hop_is_no_answer) {
    test::TestHttpServer target(
        [](const TestRequest&) { return TestReply{.body = R"({"status":"success"})"}; });
    // The redirecting handler holds this string by reference, so it is declared before that server
    // and outlives it.
    std::string to = target.base_url() + "/api/real.php";
    test::TestHttpServer redirecting([&](const TestRequest&) {
        return TestReply{.status = 302, .body = "", .headers = {{"Location", to}}};
    });
    EXPECT_TRUE(post(redirecting));

    // The first hop does answer, yet the result is the no-server error: what counts is the end of
    // the chain, not the redirect itself.
    test::TestHttpServer to_nowhere([](const TestRequest&) {
        return TestReply{
            .status = 307, .body = "", .headers = {{"Location", "http://127.0.0.1:1/x"}}};
    });
    EXPECT_EQ(post(to_nowhere).error(), service::kNoServer);

    // Each reply adds an "x" to the requested path, so no address repeats and only a limit on the
    // number of hops can end the chain.
    test::TestHttpServer loop([](const TestRequest& r) {
        return TestReply{.status = 302, .body = "", .headers = {{"Location", r.target + "x"}}};
    });
    EXPECT_EQ(post(loop).error(), service::kNoServer);
    EXPECT_EQ(loop.requests().size(), 11u);  // the first request and ten redirects
}

}  // namespace
}  // namespace BraskLauncher
