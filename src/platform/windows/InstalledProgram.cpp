/*
 * Writes a new DisplayVersion into a registry key of the current user, but only when the key's
 * InstallLocation names the given folder, so a copy in another folder leaves the entry alone.
 * Failures go unreported.
 */
#include "platform/InstalledProgram.h"

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {

namespace {

// Folder names as Windows compares them: without case, without a closing separator.
std::wstring folder_key(std::wstring text) {
    // "C:/Games/Brask/" and "c:\games\brask" both become "C:\GAMES\BRASK"; the size check keeps
    // the separator of a bare "C:\".
    std::replace(text.begin(), text.end(), L'/', L'\\');
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

}  // namespace

void record_installed_version(const std::filesystem::path& folder, std::string_view version) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        &key) != ERROR_SUCCESS) {
        return;
    }
    wchar_t location[MAX_PATH * 4] = L"";
    DWORD bytes = sizeof(location) - sizeof(wchar_t);
    if (::RegGetValueW(key, nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, location,
                       &bytes) == ERROR_SUCCESS &&
        folder_key(location) == folder_key(folder.wstring())) {
        // REG_SZ data counts its closing null: "1.2" is written as (3 + 1) * 2 = 8 bytes.
        std::wstring text = win::widen(version);
        ::RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
}

}  // namespace BraskLauncher::platform
