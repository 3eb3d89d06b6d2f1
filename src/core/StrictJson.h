#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BraskLauncher {

// Every JSON value of the program keeps its keys in insertion order: the page, the files the
// launcher writes and the results of the commands all have fixed key orders.
using Json = nlohmann::ordered_json;

namespace json {

enum class Bom {
    Forbidden,  // the launcher's own files: a byte order mark makes the document invalid
    SkipOne,    // service answers: one leading byte order mark is skipped, a second is an error
};

struct ParseOptions {
    // Members of the top-level object whose value is an object of data rather than of fields:
    // there a repeated key keeps its last value instead of making the document invalid.
    std::vector<std::string_view> data_maps;
    // When not empty: only these keys of the top-level object must not repeat; every other key
    // is free to repeat (its value is skipped by the reader anyway), and so is anything inside.
    std::vector<std::string_view> unique_keys;
};

// Reads exactly one JSON value. Unlike a plain parse, a key repeated in one object, text after the
// value and a byte order mark the rule does not allow all make the document invalid.
std::optional<Json> parse_strict(std::string_view bytes, Bom bom, const ParseOptions& options = {});

// Pretty-printed with two-space indentation, one key per line, no final newline.
std::string pretty(const Json& value);

enum class NullIs { Absent, Invalid };

// Typed reading of an object's fields. A wrong type marks the reader as failed; callers check
// `ok()` once after reading every field they need.
class ObjectReader {
  public:
    explicit ObjectReader(const Json& object) : m_object(object), m_ok(object.is_object()) {}

    std::optional<std::string> text(const char* key, NullIs null_rule);
    std::optional<int64_t> int64(const char* key, NullIs null_rule);
    std::optional<uint64_t> uint64(const char* key, NullIs null_rule);
    const Json* array(const char* key, NullIs null_rule);
    // A list of texts; any element that is not a text (null included) marks the reader as failed.
    std::vector<std::string> texts(const char* key, NullIs null_rule);
    const Json* object(const char* key, NullIs null_rule);

    bool ok() const { return m_ok; }

  private:
    const Json* field(const char* key, NullIs null_rule);

    const Json& m_object;
    bool m_ok;
};

}  // namespace json
}  // namespace BraskLauncher
