#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "core/StrictJson.h"
#include "net/Url.h"

namespace BraskLauncher::net::url {
namespace {

std::string scheme_of(const std::string& text) {
    static const std::regex scheme(R"(^[\x00-\x20]*([A-Za-z][A-Za-z0-9+.\-]*):)");
    std::string cleaned;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    std::smatch m;
    if (!std::regex_search(cleaned, m, scheme)) return "";
    std::string s = m[1];
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cases of the web-platform-tests file left out, with the reason. Every other case whose input and
// base use special schemes (or no scheme, against a special base) must give the expected href or
// fail as expected.
const std::map<std::string, std::string> kLeftOut = {
    // U+2603 SNOWMAN is valid under UTS #46 but not under IDNA2008, whose repertoire libidn2
    // applies as well; the launcher never meets such hosts in a game's address.
    {"ftp://%e2%98%83", "IDNA2008 repertoire"},
    {"https://%e2%98%83", "IDNA2008 repertoire"},
};

TEST(Url, passes_the_web_platform_tests_for_special_schemes) {
    std::ifstream in(std::string(TANDREL_SOURCE_DIR) + "/tests/data/url/urltestdata.json",
                     std::ios::binary);
    ASSERT_TRUE(in) << "tests/data/url/urltestdata.json is missing";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json cases = Json::parse(text);
    int checked = 0, passed = 0;
    std::string failures;
    for (const Json& c : cases) {
        if (!c.is_object()) continue;
        std::string input = c["input"];
        std::optional<Url> base_url;
        if (!c["base"].is_null()) {
            std::string base = c["base"];
            if (!is_special_scheme(scheme_of(base))) continue;
            base_url = parse(base);
            ASSERT_TRUE(base_url) << "base did not parse: " << base;
        }
        std::string scheme = scheme_of(input);
        if (scheme.empty() && !base_url) continue;
        if (!scheme.empty() && !is_special_scheme(scheme)) continue;
        if (kLeftOut.contains(input)) continue;
        ++checked;
        auto result = parse(input, base_url ? &*base_url : nullptr);
        bool should_fail = c.contains("failure");
        bool ok =
            should_fail ? !result : (result && result->href() == c["href"].get<std::string>());
        if (ok) {
            ++passed;
        } else {
            failures += "  input [" + input + "] base [" + (base_url ? base_url->href() : "") +
                        "] expected [" +
                        (should_fail ? std::string("failure") : c["href"].get<std::string>()) +
                        "] got [" + (result ? result->href() : std::string("failure")) + "]\n";
        }
    }
    std::cout << "URL cases: " << passed << " of " << checked << " passed, " << kLeftOut.size()
              << " left out\n";
    EXPECT_EQ(passed, checked) << failures;
}

}  // namespace
}  // namespace BraskLauncher::net::url
