/*
 * Checks, compares and trims UTF-8 text and converts it to and from file paths. Validation and
 * trimming both rest on one strict decoder, which returns a code point with its byte length, or
 * nothing for a malformed sequence. Trimming works inwards from both ends and stops at the first
 * character that is malformed or not white space. Its result is a view into the caller's bytes and
 * must not outlive them.
 */
#include "core/Text.h"

#include <cstdint>
#include <optional>

namespace BraskLauncher::text {
namespace {

struct Decoded {
    char32_t code_point;
    size_t length;
};

// The caller must pass i below s.size(), as the lead byte is read unchecked.
std::optional<Decoded> decode_at(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t lead = byte(i);
    if (lead < 0x80) return Decoded{lead, 1};
    size_t length;
    char32_t cp;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + length > s.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum for each length refuses overlong forms: C0 AF has the shape of a two-byte
    // sequence but gives 0x2F, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        auto d = decode_at(bytes, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_unicode(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto d = decode_at(text, begin);
        if (!d || !is_white_space(d->code_point)) break;
        begin += d->length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        auto d = decode_at(text, start);
        // The character must reach exactly to end: for a space followed by a stray 0x80, start
        // lands on the space, whose length 1 falls short, so both bytes stay.
        if (!d || start + d->length != end || !is_white_space(d->code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string from_path(const std::filesystem::path& path) {
    std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace BraskLauncher::text
