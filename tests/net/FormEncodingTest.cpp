/*
 * Pins the exact text the form encoder gives, down to an empty form.
 */
#include <gtest/gtest.h>

#include "net/FormEncoding.h"

namespace BraskLauncher {
namespace {

TEST(FormEncoding, follows_the_urlencoded_serialisation) {
    EXPECT_EQ(net::form_urlencode({{"username", "mario rossi"}, {"password", "a&b=c+d%"}}),
              "username=mario+rossi&password=a%26b%3Dc%2Bd%25");
    EXPECT_EQ(net::form_urlencode({{"k", "*-._~!'()"}}), "k=*-._%7E%21%27%28%29");
    // U+00E8 is two bytes in UTF-8, each escaped; an empty value keeps its "=".
    EXPECT_EQ(net::form_urlencode({{"k", "\u00E8"}, {"e", ""}}), "k=%C3%A8&e=");
    EXPECT_EQ(net::form_urlencode({}), "");
}

}  // namespace
}  // namespace BraskLauncher
