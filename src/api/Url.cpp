/*
 * Parses, resolves and serialises URLs with the state machine of the WHATWG URL Standard. parse
 * cleans the input and walks it byte by byte through the State values, filling a Url; the host
 * text goes to parse_host, which picks IPv6, opaque, or domain and IPv4 handling. Username,
 * password, path, query and fragment are percent-encoded as they are stored, so Url::href only
 * joins the stored parts and encodes nothing. A failure gives nullopt, never a half-filled Url.
 * The functions share no state between calls.
 */
#include "api/Url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace BraskLauncher::url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Meaningful only for characters that pass is_hex, so callers test first; both c and C give 12.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}

// Tells whether a byte must be written as %XX. Controls and bytes above 0x7E are escaped in every
// set, so UTF-8 text comes out as ASCII; the sets differ only in the printable characters they
// add. The percent sign is in none of the sets up to Userinfo, which keeps escapes already present
// in a URL: %20 in a path does not become %2520.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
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

// Looks at the character after the pair as well, so that a longer segment is not taken for a
// drive: C:/x and C| count, C:x does not.
bool starts_with_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

// Percent-encoded dots count as dots, since the Path state leaves %2e as it is. Lower-casing first
// covers mixed spellings such as .%2E and %2e%2E.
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

// ---------- hosts ----------

std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // The prefix chooses the radix: 0x10 is 16, 010 is 8 and 10 is 10. A digit outside the radix,
    // as in 09, gives nullopt.
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // Only a bare 0x is empty by now, and it counts as zero.
    if (s.empty()) return 0;
    uint64_t value = 0;
    for (char c : s) {
        int digit;
        if (radix == 16 && is_hex(c)) {
            digit = hex_value(c);
        } else if (radix != 16 && is_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        // Anything past 2^32 fails later anyway; saturating keeps the arithmetic defined.
        value = std::min<uint64_t>(value * radix + digit, uint64_t{1} << 40);
    }
    return value;
}

// Returns at least one part, so callers may use back() without a test: an empty text gives one
// empty part, and "a.b." gives a, b and an empty part. The parts are views into s, which must
// outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

bool ends_in_a_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // With k numbers the last one has 5 - k bytes to itself: it must be below 256 when there are
    // four, and below 2^32 when it stands alone.
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    uint64_t address = numbers.back();
    // The numbers before the last take the high bytes from the left. For 192.168.257 that is 192
    // << 24 plus 168 << 16 plus 257, which prints as 192.168.1.1.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Takes the text between the brackets and returns the address in its shortest lower-case form,
// with the brackets put back. Pieces are filled from the left; a :: uses up one zero piece and
// compress remembers the index after it. Whatever was read from that index on is moved to the
// right end once the whole text is known.
std::optional<std::string> parse_ipv6(std::string_view input) {
    std::array<uint16_t, 8> pieces{};
    int piece = 0;
    std::optional<int> compress;
    size_t p = 0;
    // Gives a zero character past the end, so the lookahead below needs no length tests of its
    // own.
    auto at = [&](size_t i) { return i < input.size() ? input[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (p < input.size()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second :: is refused, because the zeros could not be shared out between the two.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && p < input.size() && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p, ++length;
        }
        // A dot shows that the digits just read were the first number of an embedded IPv4 address,
        // so p goes back to read them again as decimal. The address fills two pieces, hence piece
        // may be 6 at most.
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (p < input.size()) {
                std::optional<unsigned> v4;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_digit(at(p))) return std::nullopt;
                while (is_digit(at(p))) {
                    unsigned n = at(p) - '0';
                    if (!v4) {
                        v4 = n;
                    } else if (*v4 == 0) {
                        // A digit after a leading 0 is refused, so 01 is an error here, whereas
                        // parse_ipv4 reads it as octal.
                        return std::nullopt;
                    } else {
                        v4 = *v4 * 10 + n;
                    }
                    if (*v4 > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share one piece: 192.168 gives 192 * 256 + 168, which is
                // 0xC0A8.
                pieces[piece] = static_cast<uint16_t>(pieces[piece] * 0x100 + *v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon must be followed by another piece or by the second colon of a ::, so
            // "1:" fails.
            if (p >= input.size()) return std::nullopt;
        } else if (p < input.size()) {
            return std::nullopt;
        }
        pieces[piece++] = static_cast<uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces behind the :: to the right end, last one first. For 1::2 the pieces are
        // 1, 0, 2 with compress at 2 and piece at 3, so a single swap takes the 2 to index 7 and
        // leaves zeros in between.
        int swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[*compress + swaps - 1]);
            --piece, --swaps;
        }
    } else if (piece != 8) {
        // Without a :: all eight pieces must have been written out.
        return std::nullopt;
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    int best = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        // The strict comparison keeps the first of several equal runs, and starting from 1 leaves
        // a lone zero piece written as 0.
        if (j - i > best_length) best = i, best_length = j - i;
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && pieces[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            // The piece before the run has already added one colon, so only a run at the very
            // start writes both: 1:0:0:0:0:0:0:2 gives 1::2.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        static constexpr char kLowerHex[] = "0123456789abcdef";
        std::string hex;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int digit = (pieces[i] >> shift) & 0xF;
            // Leading zeros are dropped, but the last digit is written in any case, so a zero
            // piece outside the run still prints as 0.
            if (!hex.empty() || digit != 0 || shift == 0) hex += kLowerHex[digit];
        }
        out += hex;
        if (i != 7) out += ':';
    }
    return out + "]";
}

bool is_forbidden_host_char(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// True when the text after "xn--" is a well-formed Punycode string (RFC 3492); the empty string is.
bool is_valid_punycode(std::string_view s) {
    constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
    // Computes the bias for the next number from the size of the last one. The thresholds in the
    // digit loop depend on it, so a wrong bias would make every later number end at the wrong
    // digit.
    auto adapt = [&](uint32_t delta, uint32_t points, bool first) {
        delta = first ? delta / kDamp : delta / 2;
        delta += delta / points;
        uint32_t k = 0;
        while (delta > ((kBase - kTMin) * kTMax) / 2) {
            delta /= kBase - kTMin;
            k += kBase;
        }
        return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
    };
    size_t basic_end = s.rfind('-');
    // What stands before the last hyphen is literal ASCII. Only its length is needed, because the
    // decoded text is not built; the loop just follows which code points would be inserted and
    // where.
    uint64_t output_length = basic_end == std::string_view::npos ? 0 : basic_end;
    size_t in = basic_end == std::string_view::npos ? 0 : basic_end + 1;
    uint64_t n = 0x80, i = 0;
    uint32_t bias = 72;
    while (in < s.size()) {
        uint64_t old_i = i, w = 1;
        // Reads one number of variable length, lowest digit first. A digit below the threshold t
        // ends it, and text that stops before such a digit is refused.
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= s.size()) return false;
            char c = s[in++];
            uint32_t digit;
            if (is_digit(c)) {
                digit = static_cast<uint32_t>(c - '0' + 26);
            } else if (is_alpha(c)) {
                digit = static_cast<uint32_t>(lower(c) - 'a');
            } else {
                return false;
            }
            i += digit * w;
            // This also bounds w: a digit that lets the number go on is at least t and so at least
            // 1, which makes i grow along with w. The limit is therefore reached long before the
            // 64-bit arithmetic could wrap.
            if (i > 0x10FFFF * 64) return false;
            uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (digit < t) break;
            w *= kBase - t;
        }
        ++output_length;
        bias = adapt(static_cast<uint32_t>(i - old_i), static_cast<uint32_t>(output_length), old_i == 0);
        // Each full turn round the output moves on to the next code point, and the remainder is
        // the position of the insertion. With 3 characters in the output, i = 7 raises n by 2 and
        // leaves position 1.
        n += i / output_length;
        i %= output_length;
        // Values past the last Unicode code point and surrogates cannot be characters of a name.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        ++i;
    }
    return true;
}

// UTS #46 ToASCII with the URL Standard's options. ASCII labels only need lower-casing; the
// others (and "xn--" labels, which must decode) go through libidn2.
std::optional<std::string> domain_to_ascii(std::string domain) {
    // The full stops that UTS #46 maps to ".": ideographic, fullwidth and halfwidth ideographic.
    for (std::string_view dot : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
        for (size_t at; (at = domain.find(dot)) != std::string::npos;) domain.replace(at, dot.size(), ".");
    }
    std::string out;
    bool first = true;
    // The labels are views into domain, so the full stops have to be replaced before this loop and
    // domain must not change during it.
    for (auto label : split(domain, '.')) {
        if (!first) out += '.';
        first = false;
        bool ascii = std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        std::string lowered;
        for (char c : label) lowered += lower(c);
        if (ascii && !lowered.starts_with("xn--")) {
            out += lowered;
            continue;
        }
        char* converted = nullptr;
        std::string input(ascii ? lowered : std::string(label));
        int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                reinterpret_cast<uint8_t**>(&converted), IDN2_NONTRANSITIONAL);
        if (rc != IDN2_OK) {
            // libidn2 also applies IDNA2008's narrower repertoire; an A-label that decodes is kept.
            if (ascii && is_valid_punycode(std::string_view(lowered).substr(4))) {
                out += lowered;
                continue;
            }
            return std::nullopt;
        }
        out += converted;
        // The buffer was allocated by libidn2 and goes back through its own function, once out
        // holds a copy.
        idn2_free(converted);
    }
    // Empty labels between dots are kept, so only a wholly empty name fails here.
    if (out.empty()) return std::nullopt;
    return out;
}

// Brackets mean IPv6 whatever the scheme. Otherwise a non-special scheme gets an opaque host,
// escaped but neither decoded nor lower-cased, while the host of a special scheme is decoded and
// converted to ASCII, and must be a valid IPv4 address if it ends in a number.
std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        for (unsigned char c : input) {
            if (is_forbidden_host_char(c)) return std::nullopt;
        }
        std::string out;
        percent_encode(out, input, EncodeSet::C0Control);
        return out;
    }
    std::string domain = percent_decode(input);
    auto ascii = domain_to_ascii(std::move(domain));
    if (!ascii) return std::nullopt;
    // The test has to follow decoding and conversion, because either may bring out a delimiter:
    // exa%2Fmple.com is refused for the slash it decodes to.
    for (unsigned char c : *ascii) {
        if (is_forbidden_domain_char(c)) return std::nullopt;
    }
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ---------- the state machine ----------

enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
    PathStart, Path, OpaquePath, Query, Fragment,
};

// Input bytes are widened through unsigned char, so they lie between 0 and 255 and cannot be
// mistaken for this value.
constexpr int kEof = -1;

// Trims controls and spaces at both ends, and removes tabs and line breaks everywhere, so a URL
// broken over two lines is joined again. Spaces inside are kept and left to the states.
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

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

bool Url::is_special() const { return is_special_scheme(scheme); }

void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
    for (unsigned char c : text) {
        if (in_set(c, set)) {
            encode_byte(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
}

// A percent sign without two hexadecimal digits behind it is copied as it stands: %41 becomes A,
// while 100% stays 100%. The result can hold arbitrary bytes, including zero and broken UTF-8.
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

// Resolves raw_input against base, which may be null; an input without a scheme then fails. After
// the last character the loop runs with c equal to kEof, so that the current state can finish its
// part. A state that wants the next one to see the same character lowers p, which cancels the
// loop's increment.
std::optional<Url> parse(std::string_view raw_input, const Url* base) {
    const std::string input = clean_input(raw_input);
    const int n = static_cast<int>(input.size());
    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    // Looks at what follows position p, not at p itself, and is false once nothing follows.
    auto remaining_starts_with = [&](int p, std::string_view s) {
        return p + 1 <= n && std::string_view(input).substr(p + 1).starts_with(s);
    };

    for (int p = 0;; ++p) {
        const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
        // Taken before the switch, so it reflects the scheme as it was when this step began.
        // States that have just set url.scheme call url.is_special() again instead of using this
        // value.
        const bool special = url.is_special();
        const bool end_of_authority = c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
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
                if (c != kEof && (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '+' ||
                                  c == '-' || c == '.')) {
                    buffer += lower(static_cast<char>(c));
                } else if (c == ':') {
                    url.scheme = buffer;
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.is_special() && base && base->scheme == url.scheme) {
                        // With an https base, https:page is a path relative to that base. With an
                        // http base, or none, the same text names the host page.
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
                    // No scheme after all: the loop's increment turns -1 into 0 and the input is
                    // read again from its start. A relative path such as page.html takes this way.
                    p = -1;
                }
                break;
            case State::NoScheme:
                // A base with an opaque path, such as mailto:x, has no segments to resolve
                // against, so it accepts nothing but a new fragment.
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
                // base is not null here: NoScheme returns without one, and
                // SpecialRelativeOrAuthority is entered only after it was tested. RelativeSlash
                // relies on the same.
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
                    // An earlier @ turns out to belong to the credentials, so it is put back in
                    // escaped form: a@b@host has the username a%40b. The Userinfo set does not
                    // contain the percent sign, so the escape is not escaped again.
                    if (at_sign_seen) buffer = "%40" + buffer;
                    at_sign_seen = true;
                    for (char b : buffer) {
                        // Only the first colon separates username from password; later ones become
                        // %3A inside the password. The flag outlives this loop because another @
                        // may add more text to the password.
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode(password_token_seen ? url.password : url.username, std::string_view(&b, 1),
                                       EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (end_of_authority) {
                    if (at_sign_seen && buffer.empty()) return std::nullopt;
                    // The buffer held the host and port, so p goes back to their first character
                    // for the Host state to read them again. The extra 1 makes up for the loop's
                    // increment.
                    p -= static_cast<int>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Host:
                // Colons between brackets are part of an IPv6 address, so only one outside them
                // starts the port.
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
                    // A colon with no digits after it is accepted and leaves the port unset.
                    if (!buffer.empty()) {
                        // Leading zeros do not count towards the port's size.
                        buffer.erase(0, std::min(buffer.find_first_not_of('0'), buffer.size() - 1));
                        // The length is tested first, so std::stoul gets one to five digits and
                        // cannot throw; 00080 has already become 80, and 000 has become 0.
                        if (buffer.size() > 5 || std::stoul(buffer) > 65535) return std::nullopt;
                        auto port = static_cast<uint16_t>(std::stoul(buffer));
                        url.port = port == default_port(url.scheme) ? std::nullopt : std::optional(port);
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
                        if (!starts_with_drive_letter(std::string_view(input).substr(p)) && !base->path.empty() &&
                            is_drive_letter(base->path[0], true)) {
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
                    // Dot segments are resolved as soon as they end. One that closes the path
                    // leaves an empty segment, which keeps the trailing slash: /a/b/.. gives /a/,
                    // but /a/b/../c gives /a/c.
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        // Stores C| as C: in the first segment of a file path, the form that
                        // shorten_path and the file states look for when they protect the drive.
                        if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer)) buffer[1] = ':';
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
                    // The buffer holds text that is already encoded, so finished segments are
                    // stored as they are.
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
                    // Only the space directly before a ? or # is escaped; others are kept as
                    // typed. Spaces at the end of the input are gone since clean_input.
                    bool before_query_or_fragment = remaining_starts_with(p, "?") || remaining_starts_with(p, "#");
                    *url.opaque_path += before_query_or_fragment ? "%20" : " ";
                } else if (c != kEof) {
                    percent_encode(*url.opaque_path, std::string(1, static_cast<char>(c)), EncodeSet::C0Control);
                }
                break;
            case State::Query:
                if (c == kEof || c == '#') {
                    // The scheme decides the set, so a single quote becomes %27 in an http query
                    // and stays as it is in a non-special one.
                    percent_encode(*url.query, buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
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
                    percent_encode(*url.fragment, std::string(1, static_cast<char>(c)), EncodeSet::Fragment);
                }
                break;
        }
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
        if (!host && path.size() > 1 && path[0].empty()) out += "/.";
        for (const auto& segment : path) out += "/" + segment;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace BraskLauncher::url
