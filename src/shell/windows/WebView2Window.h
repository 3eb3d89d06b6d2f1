#pragma once

// The Windows window: one WebView2 view in a Win32 window. Only the thread that runs the message
// loop touches the window and the view; everything else posts to it (WM_APP_RUN).
//
// One class, its parts in files of their own: the Win32 window and its messages
// (WebView2Window.cpp), making the view and making it again (ViewCreation.cpp), the page's files
// and pictures (PageResources.cpp), the calls between the page and the backend (PageBridge.cpp)
// and the page's confirmations (PageDialogs.cpp).

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "platform/windows/Win.h"
#include "shell/Pictures.h"
#include "shell/Window.h"
#include "shell/windows/FailurePanel.h"
#include "shell/windows/RuntimeLoader.h"
#include "shell/windows/ViewRecovery.h"
#include "shell/windows/WebView2Api.h"

// After the program's own headers, which bring in the network headers Windows wants first.
#include <wrl/client.h>

namespace BraskLauncher::shell::webview2 {

using Microsoft::WRL::ComPtr;

// The page's own origin: a reserved name (RFC 2606) that can never reach the Internet, and whose
// requests never leave the process: the view asks the window for every one of them.
inline constexpr std::string_view kOrigin = "https://tandrel.example";
inline constexpr const wchar_t* kStartPage = L"https://tandrel.example/index.html";
inline constexpr const wchar_t* kRequestFilter = L"https://tandrel.example/*";

inline bool is_own_address(std::string_view address) {
    return address.starts_with(kOrigin) && address.substr(kOrigin.size()).starts_with("/");
}

// A text WebView2 handed out; it is the caller's to free.
inline std::string take_text(LPWSTR text) {
    if (!text) return {};
    std::string out = platform::win::narrow(text);
    ::CoTaskMemFree(text);
    return out;
}

// What the player reads when the runtime gives no environment or view at start-up
// (ViewCreation.cpp).
std::string start_failure_text(HRESULT error);

class WebView2Window final : public Window {
  public:
    explicit WebView2Window(Options options) : m_options(options) {}
    ~WebView2Window() override;

    Result<void> start(app::AppState& state, int& argc, char**& argv) override;
    int run() override;
    void emit(std::string_view event, const Json& payload) override;
    void request_exit(int code) override;

  private:
    // The window and its messages.
    static LRESULT CALLBACK window_procedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
    void post(std::function<void()> fn);
    void close();
    SIZE scaled(int width, int height) const;

    // The view: made, set up, fitted to the window, and made again when it fails.
    HRESULT create_view();
    void on_environment(HRESULT error, ICoreWebView2Environment* environment);
    void on_controller(HRESULT error, ICoreWebView2Controller* controller);
    void view_failed(HRESULT error);
    void configure(ICoreWebView2Settings* settings) const;
    void add_handlers();
    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void new_view();
    void show_failure();
    void retry();
    void fit_view();
    bool focus_view(MoveFocusReason reason = MoveFocusReason::kProgrammatic);

    // The page's files and pictures.
    void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    void serve_picture(std::string source, ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args);
    ComPtr<ICoreWebView2WebResourceResponse> response(int status, std::string_view bytes,
                                                      std::string_view mime_type) const;

    // The calls between the page and the backend.
    void add_page_script();
    void on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void run_script(const std::string& script) const;

    // The page's confirmations.
    void on_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args);

    Options m_options;
    app::AppState* m_state = nullptr;
    std::atomic<HWND> m_window{nullptr};
    HBRUSH m_ground = nullptr;
    CreateEnvironmentFunction m_create_environment = nullptr;
    std::wstring m_data_folder;
    ComPtr<ICoreWebView2Environment> m_environment;
    ComPtr<ICoreWebView2Controller> m_controller;
    ComPtr<ICoreWebView2> m_view;
    // Each request for an environment and a view has its number; the answers to one given up
    // (a view made again meanwhile) are dropped.
    int m_attempt = 0;
    // A view has run in the window: from then on a view that fails is made again, and the
    // program no longer ends for it.
    bool m_has_run = false;
    ViewRecovery m_recovery;
    FailurePanel m_failure;
    std::atomic<int> m_exit_code{0};
    bool m_closing = false;
    page::PictureStore m_pictures;
};

}  // namespace BraskLauncher::shell::webview2
