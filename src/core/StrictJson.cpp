#include "core/StrictJson.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

namespace BraskLauncher::json {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Builds the document like the library's own DOM reader, but refuses repeated keys.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(const ParseOptions& options) : m_options(options) {}

    Json root;

    bool null() override { return add(nullptr); }
    bool boolean(bool v) override { return add(v); }
    bool number_integer(number_integer_t v) override { return add(v); }
    bool number_unsigned(number_unsigned_t v) override { return add(v); }
    bool number_float(number_float_t v, const string_t&) override { return add(v); }
    bool string(string_t& v) override { return add(std::move(v)); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        bool data_map = m_containers.size() == 1 && m_containers[0]->is_object() &&
                        std::find(m_options.data_maps.begin(), m_options.data_maps.end(), m_pending_key) !=
                            m_options.data_maps.end();
        m_containers.push_back(add_container(Json::object()));
        m_keys.emplace_back();
        m_last_wins.push_back(data_map);
        return true;
    }
    bool key(string_t& k) override {
        if (!m_keys.back().insert(k).second && !m_last_wins.back()) return false;
        m_pending_key = std::move(k);
        return true;
    }
    bool end_object() override {
        m_containers.pop_back();
        m_keys.pop_back();
        m_last_wins.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        m_containers.push_back(add_container(Json::array()));
        return true;
    }
    bool end_array() override {
        m_containers.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Only the innermost open container is ever modified, so pointers to the open ones stay valid.
    Json* add_container(Json value) {
        if (m_containers.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *m_containers.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[m_pending_key];
        slot = std::move(value);
        return &slot;
    }
    template <class V>
    bool add(V&& v) {
        add_container(Json(std::forward<V>(v)));
        return true;
    }

    const ParseOptions& m_options;
    std::vector<Json*> m_containers;
    std::vector<std::unordered_set<std::string>> m_keys;
    std::vector<bool> m_last_wins;
    std::string m_pending_key;
};

}  // namespace

std::optional<Json> parse_strict(std::string_view bytes, Bom bom, const ParseOptions& options) {
    if (bom == Bom::SkipOne && bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
    // The library skips a leading byte order mark on its own; any that is still here is an error.
    if (bytes.starts_with(kBom)) return std::nullopt;
    StrictBuilder builder(options);
    bool ok = Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                              /*strict=*/true);
    if (!ok) return std::nullopt;
    return std::move(builder.root);
}

std::string pretty(const Json& value) { return value.dump(2); }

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

}  // namespace BraskLauncher::json
