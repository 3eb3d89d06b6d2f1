/*
 * Finds an installed WebView2 runtime through the registry and loads its library to get the
 * function that creates environments. The search reads a version folder for each registry root,
 * checks the version taken from the folder's name and confirms that the library exists. Loading is
 * a separate step that takes the location found, and reports failure as a text for the player.
 */
#include "shell/windows/RuntimeLoader.h"

#include <array>
#include <charconv>
#include <string_view>

namespace BraskLauncher::shell::webview2 {
namespace {

constexpr std::array<unsigned, 4> kFirstUsableVersion{86, 0, 616, 0};

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
    // The runtime registers itself in the 32-bit view of the registry.
    constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    DWORD bytes = 0;
    // The first call only asks for the size. Less than one character or more than 64 KiB counts as
    // no value, which also bounds the allocation below.
    if (::RegGetValueW(root, key, name, kFlags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t) || bytes > 64 * 1024) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(root, key, name, kFlags, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size read includes the terminator, so the text is cut at its first null; otherwise paths
    // appended to it would follow an embedded null.
    text.resize(::wcsnlen(text.data(), text.size()));
    return text;
}

// "120.0.2210.91" as four numbers; anything else is no version.
std::optional<std::array<unsigned, 4>> parse_version(std::wstring_view text) {
    std::array<unsigned, 4> parts{};
    for (size_t i = 0; i < parts.size(); ++i) {
        size_t end = text.find(L'.');
        std::wstring_view piece = text.substr(0, end);
        // Nine digits at most keep the value within 32 bits: 999999999 still fits.
        if (piece.empty() || piece.size() > 9) return std::nullopt;
        unsigned value = 0;
        for (wchar_t c : piece) {
            if (c < L'0' || c > L'9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - L'0');
        }
        parts[i] = value;
        // A dot must follow each of the first three numbers and not the fourth: "1.2.3" stops at
        // the third piece, "1.2.3.4.5" at the fourth.
        if ((i + 1 < parts.size()) != (end != std::wstring_view::npos)) return std::nullopt;
        text = end == std::wstring_view::npos ? std::wstring_view{} : text.substr(end + 1);
    }
    return parts;
}

bool is_file(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<RuntimeLocation> find_runtime() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        auto folder = registry_text(root, kRuntimeClientStateKey, L"EBWebView");
        // An unusable registration under one root doesn't end the search; the next root is still
        // tried.
        if (!folder) continue;
        while (!folder->empty() && folder->back() == L'\\') folder->pop_back();
        // The version is the folder's last component, which is why trailing backslashes are
        // removed first. With no backslash at all, rfind gives npos, and adding 1 wraps to 0,
        // taking the whole text.
        std::wstring version = folder->substr(folder->rfind(L'\\') + 1);
        auto parsed = parse_version(version);
        if (!parsed || *parsed < kFirstUsableVersion) continue;
        std::wstring library = *folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
        if (is_file(library)) return RuntimeLocation{std::move(library), std::move(version)};
    }
    return std::nullopt;
}

Result<CreateEnvironmentFunction> load_runtime(const RuntimeLocation& runtime) {
    // The library's own dependencies are found beside it, never in the current folder.
    HMODULE library =
        ::LoadLibraryExW(runtime.library.c_str(), nullptr,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library) return fail(kRuntimeMissingText);
    auto entry = reinterpret_cast<CreateEnvironmentFunction>(
        reinterpret_cast<void*>(::GetProcAddress(library, kCreateEnvironmentExport)));
    if (!entry) return fail(kRuntimeMissingText);
    // The pointer is valid only while the library is loaded, so the module handle is deliberately
    // never released here.
    return entry;
}

}  // namespace BraskLauncher::shell::webview2
