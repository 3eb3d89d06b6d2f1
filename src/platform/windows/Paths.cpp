#include "platform/Paths.h"

#include <shlobj.h>

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path[0] != L'\0')
        folder = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return folder;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool is_reserved_name(std::string_view name) {
    if (name.empty()) return false;
    if (name.back() == '.' || name.back() == ' ') return true;
    // The device names count with any extension ("nul.tar.gz") and with spaces before it.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string upper;
    for (char c : base) upper += ascii_upper(c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
        upper == "CONOUT$")
        return true;
    if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
    // COM0-9 and LPT0-9, and the superscript digits 1, 2 and 3 Windows also takes.
    std::string_view digit = std::string_view(upper).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00B9" ||
           digit == "\u00B2" || digit == "\u00B3";
}

std::optional<std::filesystem::path> config_dir() {
    return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> data_dir() {
    return known_folder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> executable_path() {
    // The path may be longer than MAX_PATH: grow the buffer until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

bool is_absolute_folder_text(std::string_view text) {
    // A drive with its separator (D:\ or D:/), a network share (\\server\share), or a device or
    // verbatim path (\\?\ or \\.\).
    if (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && is_separator(text[2]))
        return true;
    if (text.size() >= 4 && text[0] == '\\' && text[1] == '\\' &&
        (text[2] == '?' || text[2] == '.') && text[3] == '\\')
        return true;
    if (text.size() >= 5 && text[0] == '\\' && text[1] == '\\') {
        // \\server\share: a server name, a separator, then a share name.
        size_t server_end = text.find_first_of("\\/", 2);
        return server_end != std::string_view::npos && server_end > 2 &&
               server_end + 1 < text.size() && !is_separator(text[server_end + 1]);
    }
    return false;
}

}  // namespace BraskLauncher::platform
