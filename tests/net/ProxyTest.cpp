/*
 * Checks how a system proxy setting, a server list plus a bypass list, becomes one proxy URL for
 * the scheme and a no-proxy list.
 */
#include <gtest/gtest.h>

#include "net/Proxy.h"

namespace BraskLauncher::net::http {
namespace {

TEST(SystemProxy, is_chosen_for_the_scheme_and_never_for_loopback) {
    struct Case {
        const char* servers;
        bool https;
        const char* proxy;  // "" for none
    } cases[] = {
        {"proxy.scuola.it:3128", false, "http://proxy.scuola.it:3128"},
        {"proxy.scuola.it:3128", true, "http://proxy.scuola.it:3128"},
        {"http=a:80;https=b:8443", true, "http://b:8443"},
        {"http=a:80;https=b:8443", false, "http://a:80"},
        {"HTTP=a:80", true, ""},  // no server for https: direct
        {"ftp=f:21;socks=s:1080", true, "socks4://s:1080"},
        {"https=http://b:8443 socks=s:1080", true, "http://b:8443"},
        {"https=", true, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        auto choice = choose_proxy({c.servers, ""}, c.https);
        // No choice at all is compared as "".
        EXPECT_EQ(choice ? choice->proxy : "", c.proxy) << c.servers << (c.https ? " https" : "");
    }
    auto choice = choose_proxy({"p:1", "<local>;*.azienda.it; intranet ;10.*"}, true);
    ASSERT_TRUE(choice);
    // The loopback names lead the list. "*.azienda.it" loses its star and " intranet " its spaces;
    // neither "<local>" nor "10.*" appears.
    EXPECT_EQ(choice->no_proxy, "localhost,127.0.0.1,::1,.azienda.it,intranet");
}

}  // namespace
}  // namespace BraskLauncher::net::http
