/*
 * Checks how the launcher decides that an update exists: version comparison, the rule for download
 * addresses, and the two commands that use both. The first tests call the functions directly; the
 * others serve a version record from a local server, point the fixture at it and call the commands
 * by name. A well-formed record that offers nothing usable gives null, while a malformed one gives
 * an error. The address rule covers the record itself as well as the package.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "service/LauncherVersion.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"
#include "support/TestHttpServer.h"
#include "update/UpdateCheck.h"

namespace BraskLauncher {
namespace {

using test::TestReply;
using test::TestRequest;

TEST(UpdateCheck, versions_compare_by_their_numbers) {
    const std::string current = "2.0.0";
    struct Case {
        const char* published;
        bool newer;
    };
    // The rows agree with an unreadable piece counting as 0: "3.x" reads as 3.0 and is newer,
    // while "V2.1" reads as 0.1 and is not. 99999999999999999999 does not fit in 64 bits and
    // counts the same way. Missing pieces count as 0 too, so "2.0" equals "2.0.0".
    const Case cases[] = {
        {"2.0.1", true},
        {"2.0", false},
        {"2.0.0", false},
        {"v2.0.0", false},
        {"1.9.9", false},
        {"v2.1", true},
        {"2.1", true},
        {"vv2.1", true},
        {"V2.1", false},
        {"2.0.0.1", true},
        {"2.0.1-beta", false},
        {"2. 1", true},
        {"-3.0.0", false},
        {"+3", true},
        {"", false},
        {"3.x", true},
        {"99999999999999999999.0", false},
        {"2.0.+1", true},
        {"2..1", true},
    };
    for (const auto& c : cases) {
        // Equal and older versions both give false here; the table does not tell them apart.
        EXPECT_EQ(service::compare_versions(service::parse_version(c.published),
                                            service::parse_version(current)) > 0,
                  c.newer)
            << c.published;
    }
    // Each leading small "v" is dropped, and an empty text still gives one number, so the result
    // is not an empty list.
    EXPECT_EQ(service::parse_version("vv3"), std::vector<uint64_t>{3});
    EXPECT_EQ(service::parse_version(""), std::vector<uint64_t>{0});
}

TEST(UpdateCheck, only_trusted_addresses_may_deliver_the_launcher) {
    for (const char* ok :
         {"https://cdn.example/l.zip", "http://127.0.0.1:8787/l.zip", "http://localhost/l.zip",
          "http://[::1]:80/l.zip", "http://127.8.9.10/x"}) {
        EXPECT_TRUE(update::is_trusted_download_url(ok)) << ok;
    }
    for (const char* bad :
         {"http://cdn.example/l.zip", "HTTPS://cdn.example/l.zip", "", "ftp://127.0.0.1/x",
          "http://localhost.evil.example/x", "http://128.0.0.1/x", "http://127.evil.example/x",
          "http://127.0.0.1.evil.example/x", "http://0.0.0.0/x", "https://", "httpsx://a"}) {
        EXPECT_FALSE(update::is_trusted_download_url(bad)) << bad;
    }
}

class UpdateService : public test::AppFixture {
  protected:
    // Starts a new server for each record and points the fixture at it, since its address differs
    // from the last one's. The handler copies status and body, so it does not depend on the
    // caller's variables.
    void publish(int status, std::string body) {
        server = std::make_unique<test::TestHttpServer>([=](const TestRequest& r) {
            EXPECT_EQ(r.target, "/launcher_version.json");
            return TestReply{.status = status, .body = body};
        });
        point_at(server->base_url());
    }
    std::unique_ptr<test::TestHttpServer> server;
};

TEST_F(UpdateService, check_launcher_update_answers) {
    struct Case {
        int status;
        std::string body;
        std::string expected;  // JSON result, or the error text
    };
    // Unknown fields are dropped, a missing changelog becomes an empty list and a leading byte
    // order mark is skipped. A null sha256 counts as absent, but a null changelog is an error. A
    // malformed sha256 spoils the record even when there is no download address, while a 404 means
    // no update whatever its body says.
    const Case cases[] = {
        {200,
         R"({"version":"2.0.1","downloadUrl":"https://x/l.zip","changelog":["a","b"],"extra":1})",
         R"({"version":"2.0.1","downloadUrl":"https://x/l.zip","changelog":["a","b"]})"},
        {200,
         "\xEF\xBB\xBF"
         R"({"version":"2.1","downloadUrl":"https://x/l.zip"})",
         R"({"version":"2.1","downloadUrl":"https://x/l.zip","changelog":[]})"},
        {200, R"({"version":"2.0","downloadUrl":"https://x/l.zip"})", "null"},
        {200, R"({"downloadUrl":"https://x/l.zip"})", "null"},
        {200, R"({"version":"3","downloadUrl":"HTTPS://x/l.zip"})", "null"},
        {200, R"({"version":"3","downloadUrl":""})", "null"},
        {200, R"({"version":"3","downloadUrl":"http://remote.example/l.zip"})", "null"},
        {404, R"({"version":"3","downloadUrl":"https://x/l.zip"})", "null"},
        {200, R"({"version":"3","downloadUrl":"https://x/l.zip","changelog":null})",
         "Informazioni di versione non valide."},
        {200, R"({"version":3})", "Informazioni di versione non valide."},
        {200, R"({"version":"3","sha256":"abc"})", "Informazioni di versione non valide."},
        {200, R"({"version":"3","downloadUrl":"https://x/l.zip","sha256":null})",
         R"({"version":"3","downloadUrl":"https://x/l.zip","changelog":[]})"},
        {200, R"({"version":"3","downloadUrl":"https://x/l.zip","sha256":7})",
         "Informazioni di versione non valide."},
        // A version that cannot be read is never newer, whatever its pieces would count as.
        {200, R"({"version":"2..1","downloadUrl":"https://x/l.zip"})", "null"},
        {200, R"({"version":"2.0.1 ","downloadUrl":"https://x/l.zip"})", "null"},
        {200, R"({"version":"3.x","downloadUrl":"https://x/l.zip"})", "null"},
        {200, R"({"version":"99999999999999999999.0","downloadUrl":"https://x/l.zip"})", "null"},
        {200, R"({"version":"2. 1","downloadUrl":"https://x/l.zip"})",
         R"({"version":"2. 1","downloadUrl":"https://x/l.zip","changelog":[]})"},
        {200, "<html></html>", "Informazioni di versione non valide."},
    };
    for (const auto& c : cases) {
        publish(c.status, c.body);
        auto result = call("check_launcher_update");
        // Success and failure are compared as text, so an unexpected error shows its message in
        // the report.
        EXPECT_EQ(result ? result->dump() : result.error(), c.expected) << c.body;
    }
    // Nothing listens on this port, so the connection itself fails. Unlike a 404, that is an error
    // for both commands.
    point_at("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
    EXPECT_EQ(call("check_launcher_update").error(), "Server non raggiungibile.");
    EXPECT_EQ(call("apply_launcher_update").error(), "Server non raggiungibile.");
}

// Whoever can change the version record picks the code the launcher runs: it must come over https
// or from this machine, like the package.
TEST_F(UpdateService, a_record_over_plain_http_from_another_machine_offers_nothing) {
    std::atomic<int> asked{0};
    // The handler needs the port for its redirect, but the port is known only once the server
    // exists. It is filled in below, before the first request is made.
    std::atomic<int> port_number{0};
    test::TestHttpServer service([&](const TestRequest& r) {
        ++asked;
        if (r.target == "/launcher_version.json")
            return TestReply{
                .status = 302,
                .headers = {{"Location", "http://0.0.0.0:" + std::to_string(port_number.load()) +
                                             "/moved.json"}}};
        return TestReply{.body = R"({"version":"3","downloadUrl":"https://x/l.zip"})"};
    });
    port_number = service.port();
    const std::string port = std::to_string(service.port());
    {
        // 0.0.0.0 is this machine too, but not an address the rule trusts for plain http.
        point_at("http://0.0.0.0:" + port);
        EXPECT_EQ(*call("check_launcher_update"), nullptr);
        EXPECT_EQ(call("apply_launcher_update").error(), "Nessun aggiornamento disponibile.");
        // No request went out at all: the address was refused before the record was asked for.
        EXPECT_EQ(asked, 0);
    }
    point_at(service.base_url());
    auto moved = call("check_launcher_update");  // sent on to plain http elsewhere
    // An error is turned into a JSON string, which is not null, so the check fails and shows the
    // message.
    EXPECT_EQ(moved ? *moved : Json(moved.error()), nullptr);
    // One request, the one answered with the redirect. Had it been followed, the count would be 2
    // and version 3 would have been offered.
    EXPECT_EQ(asked, 1);
}

TEST_F(UpdateService, nothing_newer_changes_nothing) {
    publish(200, R"({"version":"2.0.0","downloadUrl":"https://x/l.zip"})");
    EXPECT_EQ(call("apply_launcher_update").error(), "Nessun aggiornamento disponibile.");
    // The command stops before it reports anything to the window, so no event is sent for an
    // update that does not take place.
    EXPECT_TRUE(host.events().empty());
}

}  // namespace
}  // namespace BraskLauncher
