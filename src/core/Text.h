#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace BraskLauncher::text {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Byte-for-byte equality, except that ASCII letters match in either case (hexadecimal digests).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Removes characters with the Unicode White_Space property from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);

// A path from UTF-8 text, and back. The program keeps texts in UTF-8; on Windows a path built
// from a plain std::string would read it in another encoding.
std::filesystem::path to_path(std::string_view utf8);
std::string from_path(const std::filesystem::path& path);

}  // namespace BraskLauncher::text
