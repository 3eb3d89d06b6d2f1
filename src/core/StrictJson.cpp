#include "core/StrictJson.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace BraskLauncher::json {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Far deeper than any document of ours; deeper ones are refused before they can exhaust the stack.
constexpr size_t kMaxDepth = 512;

// The shape of a value nobody reads: it is checked for syntax only.
const Shape kSkipped;

// Builds the document like the library's own DOM reader, but refuses repeated keys, and builds
// only what the document's shape says is read. The members of an open object are gathered in a
// plain vector and checked for repeated keys once, when the object closes, by sorting their
// keys: reading stays O(n log n) in the number of keys and never searches the ordered object
// type member by member.
class StrictBuilder : public nlohmann::json_sax<Json> {
  public:
    explicit StrictBuilder(const ParseOptions& options) : m_options(options) {}

    Json root;

    bool null() override { return add(nullptr); }
    bool boolean(bool v) override { return add(v); }
    bool number_integer(number_integer_t v) override { return add(v); }
    bool number_unsigned(number_unsigned_t v) override { return add(v); }
    bool number_float(number_float_t v, const string_t&) override { return add(v); }
    bool string(string_t& v) override {
        if (in_text_list()) return !m_options.on_text || m_options.on_text(*m_open.back().shape, v);
        return add(std::move(v));
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (skip_container()) return depth_ok();
        if (in_text_list()) return false;
        const Shape* shape = next_shape();
        if (into_sink()) return skip_in_sink();
        Repeats repeats = Repeats::Refused;
        if (!m_options.unique_keys.empty()) {
            repeats = m_open.empty() ? Repeats::OnlyListed : Repeats::Allowed;
        } else if (shape && shape->kind == Shape::Kind::DataMap) {
            repeats = Repeats::LastWins;
        }
        const bool record =
            shape && (shape->kind == Shape::Kind::Record || shape->kind == Shape::Kind::DataMap);
        return open(Json::object(), repeats, record ? shape : nullptr);
    }
    bool key(string_t& k) override {
        if (m_skip_depth) return true;
        const Shape* shape = m_open.back().shape;
        m_key_shape = nullptr;
        if (shape && shape->kind == Shape::Kind::DataMap) {
            m_key_shape = shape->element;
        } else if (shape && shape->kind == Shape::Kind::Record) {
            m_key_shape = shape->keeps_others ? nullptr : &kSkipped;
            for (const auto& [name, field] : shape->fields) {
                if (name == k) m_key_shape = field;
            }
        }
        m_pending_key = std::move(k);
        return true;
    }
    bool end_object() override {
        if (m_skip_depth) return --m_skip_depth, true;
        bool ok = close_object(m_open.back());
        m_open.pop_back();
        return ok;
    }
    bool start_array(std::size_t) override {
        if (skip_container()) return depth_ok();
        if (in_text_list()) return false;
        const Shape* shape = next_shape();
        if (into_sink()) return skip_in_sink();
        const bool list =
            shape && (shape->kind == Shape::Kind::List || shape->kind == Shape::Kind::TextList);
        return open(Json::array(), Repeats::Refused, list ? shape : nullptr);
    }
    bool end_array() override {
        if (m_skip_depth) return --m_skip_depth, true;
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    using Member = std::pair<std::string, Json>;

    // What a key given twice in an object means.
    enum class Repeats {
        Refused,     // the document is invalid
        LastWins,    // a map of data: the key keeps its first place and its last value
        Allowed,     // inside a value nobody reads: kept as it comes
        OnlyListed,  // refused for the listed keys, allowed for the others
    };

    struct Open {
        Json* value;
        std::vector<Member> members;            // objects only, in document order
        std::vector<std::string> skipped_keys;  // keys whose values were skipped unread
        Repeats repeats = Repeats::Refused;
        const Shape* shape = nullptr;  // a record, data map or list: what its children are
    };

    // The shape of the value that starts now.
    const Shape* next_shape() const {
        if (m_open.empty()) return m_options.shape;
        const Open& parent = m_open.back();
        if (parent.value->is_array()) return parent.shape ? parent.shape->element : nullptr;
        return m_key_shape;
    }

    // A value of a data map whose entries go to the caller.
    bool into_sink() const {
        return m_options.on_map_entry && !m_open.empty() && m_open.back().shape &&
               m_open.back().shape->kind == Shape::Kind::DataMap;
    }

    // An element of a list whose texts go to the caller: anything but a text is refused.
    bool in_text_list() const {
        return !m_skip_depth && !m_open.empty() && m_open.back().shape &&
               m_open.back().shape->kind == Shape::Kind::TextList;
    }

    // An object or array as a value of a data map handed out entry by entry: the document is
    // invalid, unless the map skips such values.
    bool skip_in_sink() {
        const Shape& map = *m_open.back().shape;
        if (!map.skips_containers) return false;
        if (!m_options.on_map_entry(map, std::move(m_pending_key), Json(Json::value_t::discarded)))
            return false;
        m_skip_depth = 1;
        return depth_ok();
    }

    // Inside a skipped value, or at the start of one: nothing is built.
    bool skip_container() {
        if (m_skip_depth) return ++m_skip_depth, true;
        if (next_shape() != &kSkipped) return false;
        m_open.back().skipped_keys.push_back(std::move(m_pending_key));
        m_skip_depth = 1;
        return true;
    }

    bool depth_ok() const { return m_open.size() + m_skip_depth <= kMaxDepth; }

    bool open(Json value, Repeats repeats, const Shape* shape) {
        if (m_open.size() >= kMaxDepth) return false;
        Json* added = place(std::move(value));
        m_open.push_back(Open{added, {}, {}, repeats, shape});
        return true;
    }

    // Puts a value into the innermost open container; only that one is ever modified, so the
    // pointers to the open ones stay valid.
    Json* place(Json value) {
        if (m_open.empty()) {
            root = std::move(value);
            return &root;
        }
        Open& parent = m_open.back();
        if (parent.value->is_array()) {
            parent.value->push_back(std::move(value));
            return &parent.value->back();
        }
        parent.members.emplace_back(std::move(m_pending_key), std::move(value));
        return &parent.members.back().second;
    }

    // Checks the closing object for repeated keys and moves its members in, in document order.
    bool close_object(Open& object) const {
        std::vector<Member>& members = object.members;
        if (!object.skipped_keys.empty()) {
            // Skipped keys take part in the check only: a read object may not repeat any key.
            std::vector<std::string_view> keys;
            keys.reserve(members.size() + object.skipped_keys.size());
            for (const Member& m : members) keys.push_back(m.first);
            keys.insert(keys.end(), object.skipped_keys.begin(), object.skipped_keys.end());
            std::sort(keys.begin(), keys.end());
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return false;
        }
        std::vector<bool> dropped(members.size(), false);
        if (members.size() > 1 && object.repeats != Repeats::Allowed) {
            std::vector<uint32_t> order(members.size());
            for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return members[a].first < members[b].first;
            });
            size_t first = 0;  // the first occurrence of the current run of equal keys
            for (size_t i = 1; i < order.size(); ++i) {
                if (members[order[i]].first != members[order[first]].first) {
                    first = i;
                    continue;
                }
                const std::string& key = members[order[i]].first;
                if (object.repeats == Repeats::Refused) return false;
                if (object.repeats == Repeats::OnlyListed) {
                    if (std::find(m_options.unique_keys.begin(), m_options.unique_keys.end(),
                                  key) != m_options.unique_keys.end()) {
                        return false;
                    }
                    continue;  // kept twice; whoever reads it skips the key
                }
                // A repeated key keeps its first place and its last value.
                members[order[first]].second = std::move(members[order[i]].second);
                dropped[order[i]] = true;
            }
        }
        auto& target =
            static_cast<Json::object_t::Container&>(object.value->get_ref<Json::object_t&>());
        target.reserve(members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            if (!dropped[i])
                target.emplace_back(std::move(members[i].first), std::move(members[i].second));
        }
        members = {};
        return true;
    }

    template <class V>
    bool add(V&& v) {
        if (m_skip_depth) return true;
        if (in_text_list()) return false;
        if (!m_open.empty() && next_shape() == &kSkipped) {
            m_open.back().skipped_keys.push_back(std::move(m_pending_key));
            return true;
        }
        if (into_sink())
            return m_options.on_map_entry(*m_open.back().shape, std::move(m_pending_key),
                                          Json(std::forward<V>(v)));
        place(Json(std::forward<V>(v)));
        return true;
    }

    const ParseOptions& m_options;
    std::vector<Open> m_open;
    std::string m_pending_key;
    const Shape* m_key_shape = nullptr;  // of the value after the last key
    size_t m_skip_depth = 0;             // open containers inside a skipped value
};

// A document read piece by piece: one piece is held at a time.
class Pieces {
  public:
    explicit Pieces(const ReadSome& read) : m_read(read), m_buffer(kPieceSize) {}

    // The document's first bytes, at least `wanted` of them unless it is shorter; empty on a
    // failed read.
    std::string_view head(size_t wanted) {
        while (m_size < wanted && !m_ended) read_into(m_size);
        return {m_buffer.data(), m_size};
    }
    void skip(size_t count) { m_at += count; }

    bool at_end() {
        if (m_at < m_size) return false;
        m_at = m_size = 0;
        if (!m_ended) read_into(0);
        return m_size == 0;
    }
    const char& current() const { return m_buffer[m_at]; }
    void next() { ++m_at; }
    bool failed() const { return m_failed; }

  private:
    static constexpr size_t kPieceSize = 64 << 10;

    void read_into(size_t at) {
        auto got = m_read(std::span(m_buffer).subspan(at));
        if (!got) m_failed = true;
        if (!got || *got == 0) {
            m_ended = true;
            return;
        }
        m_size = at + std::min(*got, m_buffer.size() - at);
    }

    const ReadSome& m_read;
    std::vector<char> m_buffer;
    size_t m_at = 0;
    size_t m_size = 0;
    bool m_ended = false;
    bool m_failed = false;
};

// The pieces as the library's input.
class PieceIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    PieceIterator() = default;  // the end
    explicit PieceIterator(Pieces& pieces) : m_pieces(&pieces) {}

    reference operator*() const { return m_pieces->current(); }
    PieceIterator& operator++() {
        m_pieces->next();
        return *this;
    }
    PieceIterator operator++(int) {
        PieceIterator before = *this;
        m_pieces->next();
        return before;
    }
    bool operator==(const PieceIterator& other) const { return ended() == other.ended(); }

  private:
    bool ended() const { return !m_pieces || m_pieces->at_end(); }

    Pieces* m_pieces = nullptr;
};

// The text after the byte order mark the rule allows, if any; false when another is left, which
// the library would skip on its own.
bool skip_bom(std::string_view head, Bom bom, size_t& skipped) {
    skipped = bom == Bom::SkipOne && head.starts_with(kBom) ? kBom.size() : 0;
    return !head.substr(skipped).starts_with(kBom);
}

template <class Iterator>
std::optional<Json> build(Iterator begin, Iterator end, const ParseOptions& options) {
    StrictBuilder builder(options);
    bool ok = Json::sax_parse(std::move(begin), std::move(end), &builder,
                              nlohmann::json::input_format_t::json, /*strict=*/true);
    if (!ok) return std::nullopt;
    return std::move(builder.root);
}

}  // namespace

std::optional<Json> parse_strict(std::string_view bytes, Bom bom, const ParseOptions& options) {
    size_t skipped = 0;
    if (!skip_bom(bytes, bom, skipped)) return std::nullopt;
    bytes.remove_prefix(skipped);
    return build(bytes.begin(), bytes.end(), options);
}

std::optional<Json> parse_strict(const ReadSome& read, Bom bom, const ParseOptions& options) {
    Pieces pieces(read);
    size_t skipped = 0;
    if (!skip_bom(pieces.head(2 * kBom.size()), bom, skipped)) return std::nullopt;
    pieces.skip(skipped);
    auto document = build(PieceIterator(pieces), PieceIterator(), options);
    // A document cut short by a failed read may still be whole JSON; it is not the document.
    if (pieces.failed()) return std::nullopt;
    return document;
}

std::string pretty(const Json& value) {
    return value.dump(2);
}

const Json* ObjectReader::field(const char* key, NullIs null_rule) {
    if (!m_ok) return nullptr;
    auto it = m_object.find(key);
    if (it == m_object.end()) return nullptr;
    if (it->is_null()) {
        if (null_rule == NullIs::Invalid) m_ok = false;
        return nullptr;
    }
    return &*it;
}

std::optional<std::string> ObjectReader::text(const char* key, NullIs null_rule) {
    const Json* v = field(key, null_rule);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        m_ok = false;
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<int64_t> ObjectReader::int64(const char* key, NullIs null_rule) {
    const Json* v = field(key, null_rule);
    if (!v) return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
    if (v->is_number_unsigned() &&
        v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(v->get<uint64_t>());
    }
    m_ok = false;
    return std::nullopt;
}

std::optional<uint64_t> ObjectReader::uint64(const char* key, NullIs null_rule) {
    const Json* v = field(key, null_rule);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    m_ok = false;
    return std::nullopt;
}

const Json* ObjectReader::array(const char* key, NullIs null_rule) {
    const Json* v = field(key, null_rule);
    if (v && !v->is_array()) {
        m_ok = false;
        return nullptr;
    }
    return v;
}

std::vector<std::string> ObjectReader::texts(const char* key, NullIs null_rule) {
    std::vector<std::string> out;
    if (const Json* list = array(key, null_rule)) {
        for (const Json& v : *list) {
            if (!v.is_string()) {
                m_ok = false;
                return {};
            }
            out.push_back(v.get<std::string>());
        }
    }
    return out;
}

const Json* ObjectReader::object(const char* key, NullIs null_rule) {
    const Json* v = field(key, null_rule);
    if (v && !v->is_object()) {
        m_ok = false;
        return nullptr;
    }
    return v;
}

std::string one_line(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace BraskLauncher::json
