/*
 * Reads environment variables and the current user's Windows proxy settings, returning narrow
 * strings, or nullopt when nothing is found.
 */
#include "platform/Environment.h"

#include "platform/windows/Win.h"
// After windows.h.
#include <winhttp.h>

namespace BraskLauncher::platform {

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = win::widen(name);
    std::wstring value(64, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                  static_cast<DWORD>(value.size()));
        // An empty value also gives 0, so only the error code, cleared before each call, tells it
        // from a missing one.
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set, and empty
        }
        // A 63-character value fits the first buffer; one of 64 gives n = 65 and a second pass.
        if (n < value.size()) {
            value.resize(n);
            return win::narrow(value);
        }
        value.resize(n);  // n counts the final null when the buffer was too small
    }
}

std::optional<SystemProxy> system_proxy() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    std::optional<SystemProxy> proxy;
    if (config.lpszProxy && config.lpszProxy[0]) {
        proxy = SystemProxy{win::narrow(config.lpszProxy),
                            config.lpszProxyBypass ? win::narrow(config.lpszProxyBypass) : ""};
    }
    // The caller owns all three strings, including the auto-config URL, which is not reported.
    for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
        if (text) ::GlobalFree(text);
    }
    return proxy;
}

}  // namespace BraskLauncher::platform
