/*
 * Feeds literal JSON texts to the strict parser and checks which it accepts, what it keeps and in
 * what order. A Shape given through the options narrows what is kept, and a callback can take a
 * data map's entries one by one instead of storing them. The accepted document is then read
 * through ObjectReader, whose ok() tells whether the reads so far found fitting types.
 */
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
    // Each row differs from an accepted text by one detail, and the two modes matter only for the
    // byte order mark EF BB BF: SkipOne drops a single one, and only at the very first byte. In
    // the invalid UTF-8 row, C3 opens a two-byte character but 28 cannot continue it.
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

TEST(StrictJson, a_shape_keeps_what_is_read_and_only_checks_the_rest) {
    const Shape map{Shape::Kind::DataMap};
    // A field listed with a null shape is read whole under the strict rules; a field not listed at
    // all is checked and dropped.
    const Shape item{Shape::Kind::Record, {{"id", nullptr}}};
    // Shapes refer to each other by plain pointers, so they are declared from the innermost
    // outwards and must outlive the parse.
    const Shape items{Shape::Kind::List, {}, &item};
    const Shape document{Shape::Kind::Record,
                         {{"fileMap", &map}, {"items", &items}, {"v", nullptr}}};
    const ParseOptions options{.shape = &document};

    auto doc = parse_strict(
        R"({"fileMap":{"a":"1","b":"2","a":"3"},"items":[{"id":1,"x":{"k":1,"k":2}}],"z":{"k":[{"k":1,"k":2}]}})",
        Bom::Forbidden, options);
    ASSERT_TRUE(doc);
    // A data map keeps the last value of a repeated key in the key's first place; skipped values
    // are not kept at all, whatever they repeat inside.
    EXPECT_EQ(doc->dump(), R"({"fileMap":{"a":"3","b":"2"},"items":[{"id":1}]})");

    // Dropping a value does not exempt it from the limits: the 600 nested arrays sit under "z",
    // which the shape does not know, and still fail the parse.
    for (const std::string& invalid : std::vector<std::string>{
             R"({"v":{"a":1,"a":3}})",               // a value that is read, kept strictly
             R"({"fileMap":{"x":{"a":1,"a":2}}})",   // a data map's value is read too
             R"({"fileMap":{},"fileMap":{}})",       // a known key twice
             R"({"z":1,"z":{}})",                    // an unknown key twice
             R"({"items":[{"id":1,"x":1,"x":2}]})",  // also inside a read record
             R"({"z":)" + std::string(600, '[') + std::string(600, ']') + "}",  // too deep
         }) {
        EXPECT_FALSE(parse_strict(invalid, Bom::Forbidden, options)) << invalid;
    }
}

TEST(StrictJson, data_map_entries_can_be_taken_as_they_come) {
    const Shape map{Shape::Kind::DataMap};
    // The last member lets this map step over objects and arrays instead of refusing them.
    const Shape lenient{Shape::Kind::DataMap, {}, nullptr, true};
    const Shape document{Shape::Kind::Record, {{"m", &map}, {"n", &lenient}}};
    std::vector<std::string> seen;
    ParseOptions options{.shape = &document,
                         .on_map_entry = [&](const Shape& from, std::string&& key, Json&& value) {
                             // The callback receives the caller's own Shape object, so comparing
                             // addresses tells which map an entry came from.
                             EXPECT_EQ(&from, key == "x" ? &lenient : &map);
                             seen.push_back(key + "=" + value.dump());
                             return key != "stop";
                         }};
    auto doc = parse_strict(R"({"m":{"a":"1","b":2,"a":"3"}})", Bom::Forbidden, options);
    ASSERT_TRUE(doc);
    // Entries given to the callback are not stored, so the map stays in the document but empty.
    // Both values of "a" are handed over, in text order, since nothing merges them.
    EXPECT_EQ(doc->dump(), R"({"m":{}})");
    EXPECT_EQ(seen, (std::vector<std::string>{"a=\"1\"", "b=2", "a=\"3\""}));
    // A callback that returns false makes the whole parse fail.
    EXPECT_FALSE(parse_strict(R"({"m":{"stop":1}})", Bom::Forbidden, options));
    // The callback would accept the key "a", so this failure comes from the array as a value in a
    // map without the skipping flag.
    EXPECT_FALSE(parse_strict(R"({"m":{"a":[1]}})", Bom::Forbidden, options));
    // A map that skips containers hands them over as discarded values, read no further.
    seen.clear();
    EXPECT_TRUE(
        parse_strict(R"({"n":{"x":{"y":[1,{"z":1,"z":2}]},"x":"t"}})", Bom::Forbidden, options));
    EXPECT_EQ(seen, (std::vector<std::string>{"x=<discarded>", "x=\"t\""}));
}

// A container sorted by key would write a, m, z here.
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
        // The NullIs argument decides about an explicit null only. A missing field gives no value
        // and leaves the reader ok, even with NullIs::Invalid.
        EXPECT_EQ(r.text("n", NullIs::Absent), std::nullopt);
        EXPECT_EQ(r.text("missing", NullIs::Invalid), std::nullopt);
        EXPECT_EQ(r.int64("i", NullIs::Absent), -12);
        EXPECT_EQ(r.int64("u", NullIs::Absent), 12);
        EXPECT_TRUE(r.ok());
    }
    // A fresh reader for each key keeps one failure from hiding another. "big" is 2^63, one more
    // than an int64 holds; 12.0 and 1e3 are whole numbers but written as floating point, and "12"
    // in quotes is text.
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
