#include "platform/MachineName.h"

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {
namespace {

// UTF-16 that holds no unpaired surrogate.
bool is_valid_utf16(std::wstring_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> installation_id() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Read the whole value, asking again while the system says more data is waiting.
    std::wstring data(64, L'\0');
    DWORD type = 0;
    LSTATUS status;
    while (true) {
        DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(key, L"MachineGuid", nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &bytes);
        if (status == ERROR_MORE_DATA) {
            data.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        // An odd byte count leaves half a code unit, which is dropped.
        if (status == ERROR_SUCCESS) data.resize(bytes / sizeof(wchar_t));
        break;
    }
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    if (type == REG_MULTI_SZ) {
        for (wchar_t& c : data) {
            if (c == L'\0') c = L'\n';
        }
    }
    // Ill-formed code units become U+FFFD in the conversion.
    std::string id = win::narrow(data);
    if (id.empty()) return std::nullopt;
    return id;
}

std::optional<std::string> computer_name() {
    DWORD size = ::GetEnvironmentVariableW(L"COMPUTERNAME", nullptr, 0);
    if (size == 0) {
        // Unset, or set to the empty text.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    DWORD n = ::GetEnvironmentVariableW(L"COMPUTERNAME", value.data(), size);
    if (n >= size) return std::nullopt;
    value.resize(n);
    if (!is_valid_utf16(value)) return std::nullopt;
    return win::narrow(value);
}

}  // namespace BraskLauncher::platform
