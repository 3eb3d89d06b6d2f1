#pragma once

#include <optional>
#include <string>

#include "core/Result.h"
#include "shell/windows/WebView2Api.h"

namespace BraskLauncher::shell::webview2 {

// The installed Evergreen WebView2 runtime, found as the SDK's own loader finds it: the
// runtime's EdgeUpdate registration names its version folder, which holds the embedded browser
// library. Per-user installs are looked at before per-machine ones.
struct RuntimeLocation {
    std::wstring library;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::wstring version;  // "120.0.2210.91"
};

// The registration of the stable channel, under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr const wchar_t* kRuntimeClientStateKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The usable runtime, or nothing when none is registered, its version is older than the first
// one with this interface (86.0.616.0) or its library is missing.
std::optional<RuntimeLocation> find_runtime();

// Loads the runtime's library and its environment-creation entry point; the library stays
// loaded for the life of the process.
Result<CreateEnvironmentFunction> load_runtime(const RuntimeLocation& runtime);

// What the player reads when no usable runtime is there.
inline constexpr const char* kRuntimeMissingText =
    "Tandrel ha bisogno di Microsoft Edge WebView2 Runtime, che non e installato su questo "
    "computer.\n\nScaricalo gratuitamente da Microsoft:\n"
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703\n\npoi avvia di nuovo Tandrel.";

}  // namespace BraskLauncher::shell::webview2
