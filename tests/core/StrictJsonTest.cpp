#include <gtest/gtest.h>

#include "core/StrictJson.h"

namespace BraskLauncher::json {
namespace {

TEST(StrictJson, refuses_what_a_plain_parse_would_accept) {
    struct Case {
        const char* name;
        std::string bytes;
        Bom bom;
        bool valid;
    };
    const Case cases[] = {
        {"plain object", R"({"a":1})", Bom::Forbidden, true},
        {"white space around", " \n{\"a\":1}\t ", Bom::Forbidden, true},
        {"repeated key", R"({"a":1,"a":2})", Bom::Forbidden, false},
        {"repeated key in nested object", R"({"a":{"b":1,"b":1}})", Bom::SkipOne, false},
        {"same key in sibling objects", R"([{"a":1},{"a":2}])", Bom::Forbidden, true},
        {"trailing text", R"({"a":1} x)", Bom::Forbidden, false},
        {"two values", R"({} {})", Bom::Forbidden, false},
        {"byte order mark where forbidden", "\xEF\xBB\xBF{}", Bom::Forbidden, false},
        {"one byte order mark skipped", "\xEF\xBB\xBF{}", Bom::SkipOne, true},
        {"second byte order mark", "\xEF\xBB\xBF\xEF\xBB\xBF{}", Bom::SkipOne, false},
        {"byte order mark after blanks", " \xEF\xBB\xBF{}", Bom::SkipOne, false},
        {"empty", "", Bom::SkipOne, false},
        {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", Bom::Forbidden, false},
        {"comment", "{} // x", Bom::Forbidden, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_strict(c.bytes, c.bom).has_value(), c.valid) << c.name;
    }
}

TEST(StrictJson, a_data_map_keeps_the_last_value_of_a_repeated_key) {
    ParseOptions options{.data_maps = {"fileMap"}};
    auto doc = parse_strict(R"({"fileMap":{"a":"1","b":"2","a":"3"}})", Bom::Forbidden, options);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["fileMap"].dump(), R"({"a":"3","b":"2"})");
    // Only there: the same repetition anywhere else still makes the document invalid.
    EXPECT_FALSE(parse_strict(R"({"other":{"a":"1","a":"3"}})", Bom::Forbidden, options));
    EXPECT_FALSE(parse_strict(R"({"fileMap":{"x":{"a":1,"a":2}}})", Bom::Forbidden, options));
    EXPECT_FALSE(parse_strict(R"({"fileMap":{},"fileMap":{}})", Bom::Forbidden, options));
}

TEST(StrictJson, keeps_key_order) {
    auto doc = parse_strict(R"({"z":1,"a":2,"m":3})", Bom::Forbidden);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->dump(), R"({"z":1,"a":2,"m":3})");
}

TEST(ObjectReader, reads_typed_fields_and_fails_on_wrong_types) {
    auto doc = parse_strict(
        R"({"s":"x","n":null,"i":-12,"u":12,"big":9223372036854775808,"f":12.0,"e":1e3,"q":"12"})",
        Bom::Forbidden);
    ASSERT_TRUE(doc);
    {
        ObjectReader r(*doc);
        EXPECT_EQ(r.text("s", NullIs::Absent), "x");
        EXPECT_EQ(r.text("n", NullIs::Absent), std::nullopt);
        EXPECT_EQ(r.text("missing", NullIs::Invalid), std::nullopt);
        EXPECT_EQ(r.int64("i", NullIs::Absent), -12);
        EXPECT_EQ(r.int64("u", NullIs::Absent), 12);
        EXPECT_TRUE(r.ok());
    }
    for (const char* key : {"big", "f", "e", "q", "s"}) {
        ObjectReader r(*doc);
        r.int64(key, NullIs::Absent);
        EXPECT_FALSE(r.ok()) << key;
    }
    ObjectReader null_invalid(*doc);
    null_invalid.text("n", NullIs::Invalid);
    EXPECT_FALSE(null_invalid.ok());
    ObjectReader not_text(*doc);
    not_text.text("i", NullIs::Absent);
    EXPECT_FALSE(not_text.ok());
}

TEST(StrictJson, pretty_prints_with_two_spaces_and_no_final_newline) {
    Json v = Json::object();
    v["a"] = nullptr;
    v["b"] = "x";
    EXPECT_EQ(pretty(v), "{\n  \"a\": null,\n  \"b\": \"x\"\n}");
}

}  // namespace
}  // namespace BraskLauncher::json
