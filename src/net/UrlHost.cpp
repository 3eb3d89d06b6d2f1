/*
 * Checks the host of an address and brings it into serialised form. parse_host chooses the route:
 * bracketed text goes to the IPv6 parser, an opaque host is only checked and percent-encoded, and
 * any other host is percent-decoded, turned into ASCII label by label and checked for forbidden
 * characters. That ASCII text is then read as IPv4 if its last label looks like a number. The
 * helpers keep no state between calls and report failure without a reason.
 */
#include "net/UrlHost.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "net/Url.h"
#include "net/UrlChars.h"

namespace BraskLauncher::net::url {
namespace {

using namespace chars;

// The prefix sets the radix: "0x7f" is 127, "010" is 8 and "08" is refused, since 8 is no octal
// digit. A bare "0" or "0x" counts as 0, while empty text is refused.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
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

// Gives at least one part, even for empty text, so callers may use back() unchecked. Empty parts
// are kept, and the views point into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        parts.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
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
    // The digit test catches what parse_ipv4_number refuses: "a.09" is bad octal, yet it must
    // count as a number so that parse_ipv4 rejects it instead of it passing as a domain.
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
    // The last number fills all bytes the earlier ones leave. In "1.256" it has three, so its
    // limit is 2^24; 256 passes and the address becomes 1.0.1.0.
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Takes the text between the brackets. Pieces are filled from the left, `compress` marks the index
// after "::", and whatever was written from there on is moved to the right end once the input is
// used up.
std::optional<std::string> parse_ipv6(std::string_view input) {
    std::array<uint16_t, 8> pieces{};
    int piece = 0;
    std::optional<int> compress;
    size_t p = 0;
    auto at = [&](size_t i) { return i < input.size() ? input[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // The "::" takes up a piece of its own, left at zero, so eight written pieces leave no
        // room for it.
        compress = ++piece;
    }
    while (p < input.size()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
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
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read were the first decimal number of a dotted IPv4 tail, not hex,
            // so they are read again. The tail fills two pieces, hence the limit of 6.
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
                        // A second digit after a leading zero: "0" is accepted, "01" is not.
                        return std::nullopt;
                    } else {
                        v4 = *v4 * 10 + n;
                    }
                    if (*v4 > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share a piece: 192 then 168 gives 192 * 256 + 168 = 0xc0a8.
                pieces[piece] = static_cast<uint16_t>(pieces[piece] * 0x100 + *v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= input.size()) return std::nullopt;
        } else if (p < input.size()) {
            return std::nullopt;
        }
        pieces[piece++] = static_cast<uint16_t>(value);
    }
    if (compress) {
        // For "1::2" the pieces are 1, 0, 2 with piece = 3 and compress = 2, so one swap exchanges
        // pieces 2 and 7.
        int swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[*compress + swaps - 1]);
            --piece, --swaps;
        }
    } else if (piece != 8) {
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
        if (j - i > best_length) best = i, best_length = j - i;
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && pieces[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            // The piece before has already written its colon, so one more makes "::"; at the start
            // both are needed.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        static constexpr char kLowerHex[] = "0123456789abcdef";
        std::string hex;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int digit = (pieces[i] >> shift) & 0xF;
            // Leading zeros are dropped but the last digit stays: 0x0db8 gives "db8" and 0 gives
            // "0".
            if (!hex.empty() || digit != 0 || shift == 0) hex += kLowerHex[digit];
        }
        out += hex;
        if (i != 7) out += ':';
    }
    return out + "]";
}

bool is_forbidden_host_char(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
           c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
           c == ']' || c == '^' || c == '|';
}

// Stricter than the opaque-host test: a '%' still present after decoding is refused, as are the
// remaining control characters.
bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// True when the text after "xn--" is a well-formed Punycode string (RFC 3492); the empty string is.
bool is_valid_punycode(std::string_view s) {
    // Runs the RFC 3492 decoder for its checks alone: it tracks the code point `n`, the position
    // `i` and the length, but builds no text.
    constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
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
    uint64_t output_length = basic_end == std::string_view::npos ? 0 : basic_end;
    size_t in = basic_end == std::string_view::npos ? 0 : basic_end + 1;
    uint64_t n = 0x80, i = 0;
    uint32_t bias = 72;
    while (in < s.size()) {
        uint64_t old_i = i, w = 1;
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
            // Also keeps the arithmetic in range: a digit that continues the number is at least 1,
            // so `i` grows by at least `w` and passes this bound long before `w` could overflow.
            if (i > uint64_t{0x10FFFF} * 64) return false;
            uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (digit < t) break;
            w *= kBase - t;
        }
        ++output_length;
        bias = adapt(static_cast<uint32_t>(i - old_i), static_cast<uint32_t>(output_length),
                     old_i == 0);
        // For "bcher-kva", "kva" decodes to 745 after five literal characters: the length is 6, n
        // = 128 + 745 / 6 = 252 (ü) and i = 745 % 6 = 1, its place after the b.
        n += i / output_length;
        i %= output_length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        // Steps past the inserted character, so old_i is 0 only for the first delta, which adapt
        // damps differently.
        ++i;
    }
    return true;
}

// UTS #46 ToASCII with the URL Standard's options. ASCII labels only need lower-casing; the
// others (and "xn--" labels, which must decode) go through libidn2.
std::optional<std::string> domain_to_ascii(std::string domain) {
    // The full stops that UTS #46 maps to ".": ideographic, fullwidth and halfwidth ideographic.
    for (std::string_view dot : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
        for (size_t at; (at = domain.find(dot)) != std::string::npos;)
            domain.replace(at, dot.size(), ".");
    }
    std::string out;
    bool first = true;
    for (auto label : split(domain, '.')) {
        if (!first) out += '.';
        first = false;
        bool ascii = std::all_of(label.begin(), label.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        std::string lowered;
        for (char c : label) lowered += lower(c);
        if (ascii && !lowered.starts_with("xn--")) {
            out += lowered;
            continue;
        }
        char* converted = nullptr;
        std::string input(ascii ? lowered : std::string(label));
        // `input` is a copy because a label view has no terminating zero. Non-transitional
        // processing keeps characters such as ß instead of mapping them to "ss".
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
        idn2_free(converted);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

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
    // This check must follow decoding and mapping to see what they produced: "a%2Fb" has become
    // "a/b" by now and is refused.
    for (unsigned char c : *ascii) {
        if (is_forbidden_domain_char(c)) return std::nullopt;
    }
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace BraskLauncher::net::url
