/*
 * Parses text into a Url, optionally against a base, and writes it back out, using the state
 * machine of the WHATWG URL Standard. parse cleans the input, then walks it byte by byte; a state
 * either consumes the byte or steps back so that the next state sees it again. The end of input
 * passes through the states as a value of its own, which completes the last part. Path, query,
 * fragment and credentials are stored already percent-encoded, and href joins them without
 * encoding again.
 */
#include "net/Url.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "net/UrlChars.h"
#include "net/UrlHost.h"

namespace BraskLauncher::net::url {
namespace {

using namespace chars;

constexpr char kHex[] = "0123456789ABCDEF";

// '%' is only in Component and FormUrlencoded. The other sets therefore leave existing escapes
// such as %20 alone, while those two turn "50%" into "50%25".
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    auto any = [c](std::string_view chars) {
        return chars.find(static_cast<char>(c)) != std::string_view::npos;
    };
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return any(" \"<>`");
        case EncodeSet::Query:
            return any(" \"#<>");
        case EncodeSet::SpecialQuery:
            return any(" \"#<>'");
        case EncodeSet::Path:
            return any(" \"#<>?^`{}");
        case EncodeSet::Userinfo:
            return any(" \"#<>?^`{}/:;=@[\\]|");
        case EncodeSet::Component:
            return any(" \"#<>?^`{}/:;=@[\\]|$%&+,");
        case EncodeSet::FormUrlencoded:
            return any(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
    }
    return true;
}

void encode_byte(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Two characters: an ASCII letter then ":" or "|" (normalised: only ":").
bool is_drive_letter(std::string_view s, bool normalized = false) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// The letter pair must end the text or be followed by a slash, backslash, '?' or '#': "C|/x"
// counts, "C:x" does not.
bool starts_with_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

bool is_double_dot(std::string_view s) {
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void copy_authority(Url& url, const Url& base) {
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_drive_letter(url.path[0], true)) return;
    if (!url.path.empty()) url.path.pop_back();
}

// ---------- the state machine ----------

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Outside the range of an unsigned char, so no input byte is mistaken for the end.
constexpr int kEof = -1;

// Trims spaces and control bytes at both ends, then drops tabs and line breaks anywhere, so a line
// break inside "http" does no harm. Positions in parse count in this cleaned copy.
std::string clean_input(std::string_view input) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    std::string out;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

}  // namespace

// Expects lower case, which parse ensures for the schemes it stores. In a special URL a backslash
// counts as a slash and, file aside, an empty host is an error.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
    for (unsigned char c : text) {
        if (in_set(c, set)) {
            encode_byte(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Works in one pass, so "%2541" gives "%41" and not "A". A '%' without two hex digits after it is
// kept as it stands, and '+' is not turned into a space.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The base is needed only during the call, as its parts are copied. The query, fragment and opaque
// path states write through an optional, so each transition into them must first set it to an
// empty text.
std::optional<Url> parse(std::string_view raw_input, const Url* base) {
    const std::string input = clean_input(raw_input);
    const int n = static_cast<int>(input.size());
    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    // The first and last flags outlast a single '@', since credentials may contain one themselves;
    // inside_brackets keeps the colons of an IPv6 host from starting a port.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    // Looks past position p, not at it. The bound matters at the end of input, where substr would
    // throw.
    auto remaining_starts_with = [&](int p, std::string_view s) {
        return p + 1 <= n && std::string_view(input).substr(p + 1).starts_with(s);
    };

    for (int p = 0;; ++p) {
        const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
        // Taken before the state runs, so states that set the scheme themselves ask
        // url.is_special() again.
        const bool special = url.is_special();
        const bool end_of_authority =
            c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
        switch (state) {
            case State::SchemeStart:
                if (c != kEof && is_alpha(static_cast<char>(c))) {
                    buffer += lower(static_cast<char>(c));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;
            case State::Scheme:
                if (c != kEof &&
                    (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '+' ||
                     c == '-' || c == '.')) {
                    buffer += lower(static_cast<char>(c));
                } else if (c == ':') {
                    url.scheme = buffer;
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.is_special() && base && base->scheme == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.is_special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining_starts_with(p, "/")) {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        url.opaque_path = "";
                        state = State::OpaquePath;
                    }
                } else {
                    buffer.clear();
                    state = State::NoScheme;
                    // No colon came, so what looked like a scheme was not one; -1 makes the loop
                    // restart at the first byte.
                    p = -1;
                }
                break;
            case State::NoScheme:
                // A base with an opaque path has no segments to resolve against, so only a
                // fragment can be applied to it.
                if (!base || (base->has_opaque_path() && c != '#')) return std::nullopt;
                if (base->has_opaque_path() && c == '#') {
                    url.scheme = base->scheme;
                    url.opaque_path = base->opaque_path;
                    url.query = base->query;
                    url.fragment = "";
                    state = State::Fragment;
                } else {
                    state = base->scheme != "file" ? State::Relative : State::File;
                    --p;
                }
                break;
            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with(p, "/")) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;
            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::Relative:
                // The base is not null here: both ways into this state have checked it.
                url.scheme = base->scheme;
                if (c == '/' || (url.is_special() && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    copy_authority(url, *base);
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        shorten_path(url);
                        state = State::Path;
                        --p;
                    }
                }
                break;
            case State::RelativeSlash:
                // A second slash means a new host, with only the scheme kept; a single one keeps
                // the base's host and starts a fresh path.
                if (url.is_special() && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    copy_authority(url, *base);
                    state = State::Path;
                    --p;
                }
                break;
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining_starts_with(p, "/")) {
                    ++p;
                } else {
                    --p;
                }
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;
            case State::Authority:
                if (c == '@') {
                    // The earlier '@' turned out to belong to the credentials, so it goes back in
                    // encoded: "a@b@h" gives user name "a%40b" and host h. The Userinfo set leaves
                    // '%' alone, so nothing is encoded twice.
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        // Only the first colon separates; later ones are encoded, so "u:p:q@h"
                        // gives password "p%3Aq".
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode(password_token_seen ? url.password : url.username,
                                       std::string_view(&b, 1), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (end_of_authority) {
                    if (at_sign_seen && buffer.empty()) return std::nullopt;
                    p -= static_cast<int>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Host:
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return std::nullopt;
                    auto host = parse_host(buffer, special);
                    if (!host) return std::nullopt;
                    url.host = std::move(host);
                    buffer.clear();
                    state = State::Port;
                } else if (end_of_authority) {
                    --p;
                    if (special && buffer.empty()) return std::nullopt;
                    auto host = parse_host(buffer, special);
                    if (!host) return std::nullopt;
                    url.host = std::move(host);
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Port:
                if (c != kEof && is_digit(static_cast<char>(c))) {
                    buffer += static_cast<char>(c);
                } else if (end_of_authority) {
                    if (!buffer.empty()) {
                        // Leading zeros do not count towards the port's size.
                        buffer.erase(0, std::min(buffer.find_first_not_of('0'), buffer.size() - 1));
                        // The length is tested first, so stoul gets at most five digits and cannot
                        // overflow.
                        if (buffer.size() > 5 || std::stoul(buffer) > 65535) return std::nullopt;
                        auto port = static_cast<uint16_t>(std::stoul(buffer));
                        url.port =
                            port == default_port(url.scheme) ? std::nullopt : std::optional(port);
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return std::nullopt;
                }
                break;
            case State::File:
                url.scheme = "file";
                // An empty host, unlike none, makes href write the two slashes.
                url.host = "";
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base && base->scheme == "file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        if (!starts_with_drive_letter(std::string_view(input).substr(p))) {
                            shorten_path(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base && base->scheme == "file") {
                        url.host = base->host;
                        if (!starts_with_drive_letter(std::string_view(input).substr(p)) &&
                            !base->path.empty() && is_drive_letter(base->path[0], true)) {
                            url.path.push_back(base->path[0]);
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_drive_letter(buffer)) {
                        // The buffer is kept: the path state takes it as the drive letter.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, true);
                        if (!host) return std::nullopt;
                        if (*host == "localhost") host = "";
                        url.host = std::move(host);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;
            case State::Path:
                if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                    bool slash = c == '/' || (special && c == '\\');
                    // A dot segment at the end still leaves a trailing slash, made by an empty
                    // segment: "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c". The buffer
                    // is already encoded, but '%' is not in the path set, so "%2e" arrives here
                    // unchanged and is recognised.
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer))
                            buffer[1] = ':';
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    percent_encode(buffer, std::string(1, static_cast<char>(c)), EncodeSet::Path);
                }
                break;
            case State::OpaquePath:
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c == ' ') {
                    // Only the space right before the mark is encoded: "x  ?q" gives "x %20?q".
                    // Left bare, it would be trimmed as trailing space if the URL were parsed
                    // again without its query or fragment.
                    bool before_query_or_fragment =
                        remaining_starts_with(p, "?") || remaining_starts_with(p, "#");
                    *url.opaque_path += before_query_or_fragment ? "%20" : " ";
                } else if (c != kEof) {
                    percent_encode(*url.opaque_path, std::string(1, static_cast<char>(c)),
                                   EncodeSet::C0Control);
                }
                break;
            case State::Query:
                if (c == kEof || c == '#') {
                    // The text is gathered raw and encoded once, with the set the scheme calls
                    // for; a special scheme also has its apostrophes encoded.
                    percent_encode(*url.query, buffer,
                                   special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer.clear();
                    if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Fragment:
                if (c != kEof) {
                    percent_encode(*url.fragment, std::string(1, static_cast<char>(c)),
                                   EncodeSet::Fragment);
                }
                break;
        }
        // Both tests are needed. After --p at the end of input, p is n - 1, so the loop goes on
        // and the next state sees the end too; it stops only once a state has kept it.
        if (c == kEof && p >= n) break;
    }
    return url;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    if (opaque_path) {
        out += *opaque_path;
    } else {
        // Without a host, a path starting with an empty segment would print as "//" and be read
        // back as a host. The "/." prevents that, and parse drops it again as a dot segment.
        if (!host && path.size() > 1 && path[0].empty()) out += "/.";
        for (const auto& segment : path) out += "/" + segment;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace BraskLauncher::net::url
