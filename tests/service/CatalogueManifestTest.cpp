/*
 * Checks how catalogue and manifest JSON become typed values, which shapes are refused and which
 * text each failure gives. The plain tests hand literals straight to the parsers; a manifest is
 * parsed first and validated second, so a document can be well formed and still be turned down.
 * The fixture tests send the same documents through a loopback HTTP server and the real client
 * calls. There a new server or address replaces the earlier one for each kind of answer, so an
 * expectation rests on the serve or point_at call just before it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "service/Catalogue.h"
#include "service/ListingReuse.h"
#include "service/Manifest.h"
#include "service/ServiceClient.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"
#include "support/TestHttpServer.h"

namespace BraskLauncher {
namespace {

using test::TestReply;
using test::TestRequest;

TEST(Catalogue, reading_rules) {
    // A missing field and a null one read alike, as an empty value, and an unknown key such as
    // "extra" is skipped even when it holds an object.
    auto games = service::parse_catalogue(R"([{"id":"a","name":null,"tags":null,"extra":{"x":1}},
                                     {"id":"b","name":"B","version":"1.0","description":"d","coverImage":"c.png",
                                      "icon":"i.png","baseUrl":"http://h/b","tags":["x","y"],"status":"Beta"}])");
    ASSERT_TRUE(games);
    ASSERT_EQ(games->size(), 2u);
    // Comparing the dumped text pins the key order as well as the values, and shows that empty
    // fields are still written: the first game brought only a usable id, yet all nine keys come
    // out.
    EXPECT_EQ(
        service::to_json((*games)[0]).dump(),
        R"({"id":"a","name":"","version":"","description":"","coverImage":"","icon":"","baseUrl":"","tags":[],"status":""})");
    EXPECT_EQ(
        service::to_json((*games)[1]).dump(),
        R"({"id":"b","name":"B","version":"1.0","description":"d","coverImage":"c.png","icon":"i.png","baseUrl":"http://h/b","tags":["x","y"],"status":"Beta"})");

    // A missing or unusable id costs only its own entry, not the list: of these six entries "ok
    // one" and "ok" stay, in the order they were written.
    auto kept = service::parse_catalogue(
        R"([{"name":"no id"},{"id":"a/b"},{"id":"ok one"},{"id":"x."},{"id":"c:"},{"id":"ok"}])");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0].id, "ok one");
    EXPECT_EQ((*kept)[1].id, "ok");

    // One leading byte order mark is skipped, and an empty list is a valid catalogue rather than a
    // failure.
    EXPECT_TRUE(service::parse_catalogue("\xEF\xBB\xBF[]"));
    // Unlike an unusable id, each of these refuses the whole document: a second byte order mark,
    // an object at the top, a cut list, a repeated key, a value of the wrong type, a null entry or
    // text after the end. A null tag inside the list is refused although a null in place of the
    // whole list is accepted.
    for (const char* bad : {"\xEF\xBB\xBF\xEF\xBB\xBF[]", R"({"id":"a"})", R"([{"id":"a"})",
                            R"([{"id":"a","name":"x","name":"y"}])", R"([{"id":"a","name":5}])",
                            R"([{"id":"a","tags":"x"}])", R"([{"id":"a","tags":[1]}])",
                            R"([{"id":"a","tags":[null]}])", R"([null])", R"([] x)"}) {
        EXPECT_FALSE(service::parse_catalogue(bad)) << bad;
    }
}

// A listing stands in for the service only for the page's burst of status checks: a few seconds
// later the catalogue is asked again, so that a status never rests on a stale one.
TEST(Catalogue, a_listing_is_reused_only_a_few_seconds_and_only_for_its_service) {
    service::ListingReuse recent;
    recent.remember({service::Game{.id = "a", .version = "1.0"}}, "http://127.0.0.1:1");
    EXPECT_EQ(recent.find("a", "http://127.0.0.1:1")->version, "1.0");
    // The same id under another port is not found: a listing belongs to the exact address it was
    // remembered with.
    EXPECT_FALSE(recent.find("a", "http://127.0.0.1:2"));
    EXPECT_FALSE(recent.find("b", "http://127.0.0.1:1"));
    // The extra 200 ms put the next lookup clearly past the limit, so the result does not hang on
    // timer precision. The wait is real, so raising kReuseFor slows this test by as much.
    std::this_thread::sleep_for(service::ListingReuse::kReuseFor + std::chrono::milliseconds(200));
    EXPECT_FALSE(recent.find("a", "http://127.0.0.1:1"));
}

TEST(Manifest, reading_rules) {
    // Null counts as absent for each field that carries it here: no launch arguments, a size of 0,
    // no file list. The manifest still passes validation, and the unknown key "x" may hold
    // whatever it likes.
    auto m = service::parse_manifest(
        R"({"version":"2","executable":"bin/run","launchArgs":null,"hashAlgorithm":null,
                               "chunks":[{"name":"p1.zip","hash":null,"size":null}],"fileMap":null,"x":[null]})");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->launch_args.empty());
    EXPECT_EQ(m->packages[0].size, 0u);
    EXPECT_TRUE(service::validate_manifest(*m));

    // Paths inside fileMap are the exception to the rule on repeated keys: "a" comes twice and its
    // last package wins, so four entries give three files.
    auto twice =
        service::parse_manifest(R"({"chunks":[{"name":"p1"},{"name":"p2"}],"executable":"e",
                                    "fileMap":{"b":"p1","a":"p1","a":"p2","c":"none"}})");
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->files.size(), 3u);  // sorted by path, the last value of "a" kept
    EXPECT_EQ(twice->files[0].path, "a");
    EXPECT_EQ(twice->package_of(twice->files[0]), "p2");
    EXPECT_EQ(twice->package_of(*twice->find_file("b")), "p1");
    EXPECT_EQ(twice->package_of(*twice->find_file("c")), "");  // names no package
    EXPECT_FALSE(twice->find_file("d"));

    // Values nobody reads may hold anything valid, repeated keys included; a key the reader
    // reads (or not) given twice in an object it reads still makes the document invalid.
    EXPECT_TRUE(service::parse_manifest(
        R"({"chunks":[{"name":"p","extra":{"k":1,"k":2}}],"x":{"y":{"k":[{"k":1,"k":1}]}}})"));
    // Repeating the key "fileMap" itself is refused, although paths inside one fileMap may repeat
    // as shown above.
    for (const char* repeated :
         {R"({"x":1,"x":2})", R"({"chunks":[],"chunks":[]})",
          R"({"chunks":[{"name":"p","name":"q"}]})",
          R"({"chunks":[{"name":"p","extra":1,"extra":{}}]})", R"({"fileMap":{},"fileMap":{}})"}) {
        EXPECT_FALSE(service::parse_manifest(repeated)) << repeated;
    }
    // The summary checks the file list as the whole reading does, without keeping it.
    const std::string listed =
        R"({"chunks":[{"name":"p"}],"executable":"e","fileMap":{"a/b":"p","c":"p"}})";
    auto summary = service::parse_manifest(listed, service::ManifestParts::Summary);
    ASSERT_TRUE(summary);
    // In a summary an empty file list says nothing about the document, which here names two files.
    // Code that needs the paths has to ask for Everything.
    EXPECT_TRUE(summary->files.empty());
    EXPECT_TRUE(service::validate_manifest(*summary));
    // Both ways of reading must agree. A path that leaves the game's folder gets through parsing
    // and is turned down by validation with its own text, even when the summary kept no list; a
    // package name that is not a string already fails the parsing.
    for (service::ManifestParts parts :
         {service::ManifestParts::Everything, service::ManifestParts::Summary}) {
        auto unsafe = service::parse_manifest(
            R"({"chunks":[{"name":"p"}],"executable":"e","fileMap":{"../x":"p"}})", parts);
        ASSERT_TRUE(unsafe);
        EXPECT_EQ(service::validate_manifest(*unsafe).error(), "Elenco file del gioco non valido.");
        EXPECT_FALSE(service::parse_manifest(R"({"fileMap":{"a":null}})", parts));
        EXPECT_FALSE(service::parse_manifest(R"({"fileMap":{"a":{"b":"c"}}})", parts));
    }

    // Apart from the last, which has text after its end, these are valid JSON with a wrong type or
    // a repeated key. A size of -1 or 1.5 is refused outright, while a null size reads as 0.
    for (const char* bad :
         {R"({"chunks":[{"size":-1}]})", R"({"chunks":[{"size":1.5}]})", R"({"chunks":[null]})",
          R"({"launchArgs":[null]})", R"({"fileMap":{"a":null}})", R"({"fileMap":{"a":1}})",
          R"({"version":1})", R"({"version":"1","version":"1"})",
          R"({"chunks":[{"name":"a","name":"b"}]})", R"([])", R"({} {})"}) {
        EXPECT_FALSE(service::parse_manifest(bad)) << bad;
    }
}

// The files' sizes and digests: used only when every file is described as the packing tool
// writes it; anything else leaves the manifest as valid as it was, without them.
TEST(Manifest, file_descriptions) {
    const std::string hex(64, 'a');
    // The text stops right after "files": so that each case supplies that one value and the loop
    // adds the closing brace.
    const std::string head =
        R"({"chunks":[{"name":"p.zip"}],"fileMap":{"a":"p.zip","b/c":"p.zip"},"files":)";
    struct Case {
        std::string files;
        bool described;
    };
    // A description is the size, a colon and 64 hex digits, as in "3:aaa...". One bad or missing
    // entry drops the descriptions for the whole manifest, not just for its file; hex.substr(1)
    // leaves 63 digits, one too few.
    const Case cases[] = {
        {R"({"a":"3:)" + hex + R"(","b/c":"0:)" + std::string(64, 'B') + R"("})", true},
        {R"({"a":"3:)" + hex + R"("})", false},                                     // b/c missing
        {R"({"a":"3:)" + hex + R"(","b/c":"x:)" + hex + R"("})", false},            // size
        {R"({"a":"3:)" + hex + R"(","b/c":"3:)" + hex.substr(1) + R"("})", false},  // digest
        {R"({"a":{"size":3},"b/c":"3:)" + hex + R"("})", false},                    // other form
        {R"([1,2])", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        auto m = service::parse_manifest(head + c.files + "}");
        ASSERT_TRUE(m) << c.files;
        EXPECT_EQ(m->files_described, c.described) << c.files;
        // The file list comes from fileMap alone, so both files stay whatever the descriptions
        // look like.
        EXPECT_EQ(m->files.size(), 2u);
    }
    auto m = service::parse_manifest(head + cases[0].files + "}");
    EXPECT_EQ(m->find_file("a")->size, 3u);
    // The first case wrote this digest in capital B's. It comes back in lower case, so digests can
    // be compared as plain text.
    EXPECT_EQ(m->find_file("b/c")->sha256, std::string(64, 'b'));
    // Writing and reading must share one form: this is the same text that the first case feeds to
    // the parser for "a".
    EXPECT_EQ(service::file_description(3, hex), "3:" + hex);
}

TEST(Manifest, validation_order_and_texts) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: valid
    };
    // The case with executable ".." and package "a/b" breaks two rules at once and expects the
    // executable's text, which fixes the order of those two checks. An executable may sit in a
    // folder, with either separator, but a package name may not contain one. A file mapped to a
    // package that is not listed ("nowhere") is still valid.
    const Case cases[] = {
        {R"({"executable":"run"})", "Il gioco non ha file da scaricare."},
        {R"({"executable":"run","chunks":null})", "Il gioco non ha file da scaricare."},
        {R"({"executable":"","chunks":[{"name":"p"}]})", "Eseguibile del gioco non valido."},
        {R"({"executable":"\\run","chunks":[{"name":"p"}]})", "Eseguibile del gioco non valido."},
        {R"({"executable":"C:run","chunks":[{"name":"p"}]})", "Eseguibile del gioco non valido."},
        {R"({"executable":"bin/../../run","chunks":[{"name":"p"}]})",
         "Eseguibile del gioco non valido."},
        {R"({"executable":"..","chunks":[{"name":"a/b"}]})", "Eseguibile del gioco non valido."},
        {R"({"executable":"bin\\run","chunks":[{"name":"sub/p.zip"}]})",
         "Nome di un file del gioco non valido."},
        {R"({"executable":"bin/run","chunks":[{"name":"p.zip"}],"fileMap":{"a/../../b":"p.zip"}})",
         "Elenco file del gioco non valido."},
        {R"({"executable":"bin/run","chunks":[{"name":"p.zip"}],"fileMap":{"data/x/y.bin":"nowhere"}})",
         nullptr},
    };
    for (const auto& c : cases) {
        auto m = service::parse_manifest(c.json);
        // Each case has to parse, so that a refusal can only come from validate_manifest.
        ASSERT_TRUE(m) << c.json;
        auto valid = service::validate_manifest(*m);
        if (c.error) {
            ASSERT_FALSE(valid) << c.json;
            EXPECT_EQ(valid.error(), c.error);
        } else {
            EXPECT_TRUE(valid) << c.json;
        }
    }
}

class CatalogueService : public test::AppFixture {
  protected:
    // Replaces the server of an earlier call. The new one has its own address, so the client must
    // be pointed at it again before the next request.
    void serve(std::function<TestReply(const TestRequest&)> handler) {
        server = std::make_unique<test::TestHttpServer>(std::move(handler));
        point_at(server->base_url());
    }
    std::unique_ptr<test::TestHttpServer> server;
};

TEST_F(CatalogueService, get_games_and_its_failures) {
    // The id "a" is listed twice, and the only "B" is a capital one; both matter for the lookups
    // below.
    const std::string list = R"([{"id":"a","name":"A"},{"id":"a","name":"A2"},{"id":"B"}])";
    serve([&](const TestRequest& r) {
        EXPECT_EQ(r.target, "/games.json");
        return TestReply{.body = "\xEF\xBB\xBF" + list};
    });
    auto games = call("get_games");
    ASSERT_TRUE(games) << games.error();
    // Repeated ids are all kept in the listing. A lookup by id then takes the first, so "A" is
    // found and "A2" is not.
    EXPECT_EQ(games->size(), 3u);
    auto first = test::run_sync(runtime, service::find_game(client, *state->publisher, "a"));
    EXPECT_EQ(first->name, "A");
    // Ids are compared with their case: the list holds "B", so "b" is not found.
    EXPECT_EQ(test::run_sync(runtime, service::find_game(client, *state->publisher, "b")).error(),
              "Gioco non trovato.");

    // The body is a valid list, so the failure shows that the status is judged whatever the body
    // holds.
    serve([&](const TestRequest&) { return TestReply{.status = 404, .body = list}; });
    EXPECT_EQ(call("get_games").error(), "Impossibile leggere l'elenco dei giochi.");
    serve([](const TestRequest&) { return TestReply{.body = "{}"}; });
    EXPECT_EQ(call("get_games").error(), "L'elenco dei giochi non e valido.");
    serve([](const TestRequest&) { return TestReply{.body = "[]"}; });
    EXPECT_EQ(*call("get_games"), Json::array());
    // The text given is a complete list; it is the cut transfer that makes it invalid. A
    // connection that breaks off in the body counts as a bad answer, not as an unreachable server.
    serve([](const TestRequest&) {
        return TestReply{.body = "[{\"id\":\"a\"},{\"id\":\"b\"}]", .cut_body = true};
    });
    EXPECT_EQ(call("get_games").error(), "L'elenco dei giochi non e valido.");
    // A port that was just found free has no listener, so the connection itself fails and the text
    // differs from the one for a bad status or a bad body.
    point_at("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
    EXPECT_EQ(call("get_games").error(), service::kNoServer);
}

TEST_F(CatalogueService, fetch_manifest_builds_the_address_and_maps_failures) {
    serve([](const TestRequest& r) {
        // The base ends in "/?k=1", and manifest.json has to go into the path before the query,
        // without a second slash. The %20 already in the base is not encoded again.
        if (r.target == "/g/a%20b/manifest.json?k=1") {
            return TestReply{
                .body = R"({"version":"1","executable":"run","chunks":[{"name":"p.zip"}]})"};
        }
        // This one is sound JSON with no packages, while the next is cut off in the middle. The
        // two must give different texts.
        if (r.target == "/g/bad/manifest.json") return TestReply{.body = R"({"executable":"run"})"};
        if (r.target == "/g/broken/manifest.json") return TestReply{.body = R"({"chunks":)"};
        return TestReply{.status = 404, .body = "{}"};
    });
    service::Game game;
    game.base_url = server->base_url() + "/g/a%20b/?k=1";
    auto m = test::run_sync(runtime, service::fetch_manifest(client, *state->publisher, game));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "1");
    game.base_url = server->base_url() + "/g/bad";
    // The text is that of validate_manifest, so fetch_manifest also validates and its callers get
    // only manifests that passed.
    EXPECT_EQ(
        test::run_sync(runtime, service::fetch_manifest(client, *state->publisher, game)).error(),
        "Il gioco non ha file da scaricare.");
    game.base_url = server->base_url() + "/g/broken";
    EXPECT_EQ(
        test::run_sync(runtime, service::fetch_manifest(client, *state->publisher, game)).error(),
        "Il manifest del gioco non e valido.");
    game.base_url = server->base_url() + "/g/missing";
    EXPECT_EQ(
        test::run_sync(runtime, service::fetch_manifest(client, *state->publisher, game)).error(),
        "File del gioco non trovati sul server.");
    game.base_url = "http://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/g";
    EXPECT_EQ(
        test::run_sync(runtime, service::fetch_manifest(client, *state->publisher, game)).error(),
        "Server del gioco non raggiungibile.");
    // A base with no scheme or host cannot be asked at all, and is told apart from a server that
    // does not answer.
    game.base_url = "games/relative";
    EXPECT_EQ(
        test::run_sync(runtime, service::fetch_manifest(client, *state->publisher, game)).error(),
        "Indirizzo del gioco non valido.");
}

}  // namespace
}  // namespace BraskLauncher
