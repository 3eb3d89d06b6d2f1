/*
 * Checks two text helpers at the edges of Unicode: trimming, which must know multi-byte blanks and
 * leave inner spaces alone, and validation of UTF-8.
 */
#include <gtest/gtest.h>

#include "core/Text.h"

namespace BraskLauncher::text {
namespace {

TEST(Text, trims_unicode_white_space_only) {
    EXPECT_EQ(trim_unicode("  /giochi \t\n"), "/giochi");
    EXPECT_EQ(trim_unicode("\u00A0\u3000/a b\u2003"), "/a b");
    EXPECT_EQ(trim_unicode("\u200B/a"), "\u200B/a");  // zero-width space is not white space
    EXPECT_EQ(trim_unicode(" \t "), "");
    // The last letter is the bytes C3 A8, and neither may be trimmed with the space.
    EXPECT_EQ(trim_unicode("caff\u00E8 "), "caff\u00E8");
}

TEST(Text, validates_utf8) {
    EXPECT_TRUE(is_valid_utf8("gi\u00F2co \U0001F3AE"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
}

}  // namespace
}  // namespace BraskLauncher::text
