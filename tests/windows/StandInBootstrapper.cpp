// Stands in for Microsoft's WebView2 bootstrapper in the installer's test: records its command
// line under HKCU\Software\Tandrel test ("bootstrapper") and registers a runtime for the user, as
// the real one does once it has downloaded and installed it.
#include <windows.h>

#include <cwchar>

namespace {

bool set_text(const wchar_t* path, const wchar_t* name, const wchar_t* value) {
    HKEY key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    const auto bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    const bool set = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                      bytes) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return set;
}

}  // namespace

int wmain() {
    const bool recorded = set_text(L"Software\\Tandrel test", L"bootstrapper", ::GetCommandLineW());
    const bool registered = set_text(
        L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"pv",
        L"120.0.2210.91");
    return recorded && registered ? 0 : 1;
}
