#pragma once

#include <string>

#include "shell/windows/ComCallback.h"

namespace BraskLauncher::shell::webview2 {

// The runtime version that matches the newest interface the window declares
// (ICoreWebView2Settings3, WebView2 SDK 1.0.864.35): what the window was written against, and
// what it tells the runtime as its compatible version. A fixed value, never the version found:
// the runtime then treats this launcher the same whatever version is installed.
inline constexpr const wchar_t* kTargetBrowserVersion = L"91.0.864.35";

// The options the window starts its WebView2 environment with. Every instance of the launcher
// gives the same ones for the same user data folder, so a second launcher joins the browser
// process of the first instead of being refused.
class EnvironmentOptions final : public ComCallback<ICoreWebView2EnvironmentOptions> {
  public:
    EnvironmentOptions(std::wstring language, std::wstring target_version)
        : ComCallback(kIidEnvironmentOptions),
          m_language(std::move(language)),
          m_target_version(std::move(target_version)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return set(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy(m_language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        return set(m_language, value);
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy(m_target_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return set(m_target_version, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return S_OK;
    }

  private:
    // Texts handed out belong to the caller, who frees them with CoTaskMemFree.
    static HRESULT copy(const std::wstring& text, LPWSTR* out) {
        if (!out) return E_POINTER;
        size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        if (!*out) return E_OUTOFMEMORY;
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
        return S_OK;
    }
    static HRESULT set(std::wstring& text, LPCWSTR value) {
        text = value ? value : L"";
        return S_OK;
    }

    std::wstring m_arguments;
    std::wstring m_language;
    std::wstring m_target_version;
};

}  // namespace BraskLauncher::shell::webview2
