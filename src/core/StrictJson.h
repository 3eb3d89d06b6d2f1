#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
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

// What a reader reads of a published document: the objects whose keys it reads and what each
// key holds. A value under any other key is skipped unread: never kept, and free to hold
// anything valid, repeated keys included. A key given twice in an object that is read (a known
// key or not) still makes the document invalid.
struct Shape {
    enum class Kind {
        Value,     // kept whole, strictly (a repeated key anywhere inside is an error)
        Record,    // an object of fields: `fields` are read, other keys skipped
        List,      // an array whose elements are `element`
        DataMap,   // an object of data whose keys are free text: a repeated key keeps its last
                   // value; each value is `element`
        TextList,  // an array of texts handed to `on_text` one by one as they are read, never
                   // kept; any other element makes the document invalid
    };
    Kind kind = Kind::Value;
    std::vector<std::pair<std::string_view, const Shape*>> fields;
    const Shape* element = nullptr;  // nullptr: a plain value
    // A data map whose entries go to `on_map_entry`: an object or array as a value is skipped
    // unread and handed over as a discarded value, instead of making the document invalid.
    bool skips_containers = false;
    // A record whose other keys are kept whole, strictly, instead of skipped unread: for the
    // launcher's own files, where nothing is free to break the rules.
    bool keeps_others = false;
};

struct ParseOptions {
    // The document's shape; nullptr keeps every value and refuses every repeated key.
    const Shape* shape = nullptr;
    // When set, the entries of data maps are handed here in document order as they are read
    // instead of being kept (the caller applies the last-value rule); their values must then be
    // plain values, not objects or arrays. Returning false makes the document invalid.
    // `map` is the shape of the map the entry belongs to.
    std::function<bool(const Shape& map, std::string&& key, Json&& value)> on_map_entry;
    // The texts of text lists, in document order; `list` is the shape of the list they belong
    // to. Returning false makes the document invalid. Unset: the texts are checked and dropped.
    std::function<bool(const Shape& list, std::string_view text)> on_text;
    // When not empty: only these keys of the top-level object must not repeat; every other key
    // is free to repeat (its value is skipped by the reader anyway), and so is anything inside.
    std::vector<std::string_view> unique_keys;
};

// Reads exactly one JSON value. Unlike a plain parse, a key repeated in one object, text after the
// value and a byte order mark the rule does not allow all make the document invalid.
std::optional<Json> parse_strict(std::string_view bytes, Bom bom, const ParseOptions& options = {});

// Gives the next bytes of a document: up to `buffer.size()` of them, 0 at its end, nullopt when
// they cannot be read.
using ReadSome = std::function<std::optional<size_t>(std::span<char> buffer)>;

// As above, for a document read piece by piece, so that its whole text is never held.
std::optional<Json> parse_strict(const ReadSome& read, Bom bom, const ParseOptions& options = {});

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

// JSON text of a value on one line, with invalid UTF-8 replaced rather than thrown on: what the
// page's bridge and the command line write.
std::string one_line(const Json& value);

}  // namespace json
}  // namespace BraskLauncher
