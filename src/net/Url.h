#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BraskLauncher::net::url {

// A parsed address by the rules of the WHATWG URL Standard. Texts are UTF-8; the host is kept
// in its serialised form (domain, "[v6]", dotted IPv4, or an opaque host).
struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    std::vector<std::string> path;  // segments, when the path is not opaque
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool has_opaque_path() const { return opaque_path.has_value(); }
    std::string href() const;
};

// The basic URL parser; nullopt is failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

bool is_special_scheme(std::string_view scheme);

enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded,
};

// Percent-encodes every byte of UTF-8 text that is in the set or not ASCII.
void percent_encode(std::string& out, std::string_view text, EncodeSet set);

std::string percent_decode(std::string_view text);

}  // namespace BraskLauncher::net::url
