// The Win32 window around the view: its class, size and place, the message loop, the messages
// it answers, and the work other threads post to it.

#include "shell/windows/WebView2Window.h"

#include <algorithm>
#include <memory>

#include "app/Startup.h"
#include "core/BuildConfig.h"
#include "platform/Paths.h"
#include "shell/PageColours.h"

// After the program's own headers, which bring in the network headers Windows wants first.
#include <dwmapi.h>

namespace BraskLauncher::shell {
namespace webview2 {
namespace {

using platform::win::widen;

constexpr const wchar_t* kWindowClass = L"TandrelWindow";
constexpr UINT WM_APP_RUN = WM_APP + 1;
constexpr int kWidth = 1280, kHeight = 760;
constexpr int kMinimumWidth = 800, kMinimumHeight = 600;
constexpr int kIconResource = 1;
constexpr DWORD kDarkTitleBar = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

}  // namespace

WebView2Window::~WebView2Window() {
    // The class names this window's brush: both go with it.
    ::UnregisterClassW(kWindowClass, ::GetModuleHandleW(nullptr));
    if (m_ground) ::DeleteObject(m_ground);
}

Result<void> WebView2Window::start(app::AppState& state, int&, char**&) {
    m_state = &state;
    auto runtime = find_runtime();
    if (!runtime) return fail(kRuntimeMissingText);
    auto entry = load_runtime(*runtime);
    if (!entry) return std::unexpected(entry.error());
    m_create_environment = *entry;

    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return fail("errore nell'avvio di Tandrel");
    }
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    m_ground = ::CreateSolidBrush(RGB(page::kGround.red, page::kGround.green, page::kGround.blue));
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hbrBackground = m_ground;  // the first frame is the page's ground, never white
    window_class.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&window_class)) return fail("errore nell'avvio di Tandrel");

    m_window = ::CreateWindowExW(0, kWindowClass, widen(config::kProductName).c_str(),
                                 WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight,
                                 nullptr, nullptr, instance, this);
    if (!m_window) return fail("errore nell'avvio di Tandrel");
    BOOL dark = TRUE;
    ::DwmSetWindowAttribute(m_window, kDarkTitleBar, &dark, sizeof(dark));

    // The size the page is laid out for, at the monitor's scale, in the middle of its work area.
    MONITORINFO monitor{sizeof(monitor)};
    ::GetMonitorInfoW(::MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor);
    SIZE size = scaled(kWidth, kHeight);
    const RECT& area = monitor.rcWork;
    size.cx = std::min<LONG>(size.cx, area.right - area.left);
    size.cy = std::min<LONG>(size.cy, area.bottom - area.top);
    ::SetWindowPos(m_window, nullptr, area.left + (area.right - area.left - size.cx) / 2,
                   area.top + (area.bottom - area.top - size.cy) / 2, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    ::UpdateWindow(m_window);

    m_data_folder = (platform::data_dir().value_or(".") / "Tandrel" / "WebView2").wstring();
    HRESULT created = create_view();
    if (FAILED(created)) return fail(start_failure_text(created));
    return {};
}

SIZE WebView2Window::scaled(int width, int height) const {
    UINT dpi = ::GetDpiForWindow(m_window);
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
    RECT frame{0, 0, ::MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
               ::MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void WebView2Window::post(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    if (!m_window || !::PostMessageW(m_window, WM_APP_RUN, 0, reinterpret_cast<LPARAM>(boxed))) {
        delete boxed;  // the window is gone: nobody is left to run it
    }
}

// The close request of the window, or the page asking to close.
void WebView2Window::close() {
    if (m_closing) return;
    m_closing = true;
    app::on_close_requested(*m_state);
    if (m_controller) m_controller->Close();
    ::DestroyWindow(m_window);
}

LRESULT CALLBACK WebView2Window::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->m_window) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->on_message(message, wparam, lparam);
}

LRESULT WebView2Window::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_APP_RUN: {
            std::unique_ptr<std::function<void()>> fn(
                reinterpret_cast<std::function<void()>*>(lparam));
            (*fn)();
            return 0;
        }
        case WM_SIZE:
            fit_view();
            if (wparam != SIZE_MINIMIZED) m_failure.layout();
            return 0;
        // The view places its pop-ups (pickers, menus) by the window's place on the screen.
        case WM_MOVE:
        case WM_MOVING:
            if (m_controller) m_controller->NotifyParentWindowPositionChanged();
            return message == WM_MOVING ? TRUE : 0;
        // Back to the window (Alt+Tab from a game, a click on the task bar): the keyboard goes
        // to the page, never to the bare window.
        case WM_ACTIVATE:
            if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && focus_view()) return 0;
            return ::DefWindowProcW(m_window, message, wparam, lparam);
        case WM_SETFOCUS:
            focus_view();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wparam) == FailurePanel::kRetryCommand && HIWORD(wparam) == BN_CLICKED) {
                retry();
                return 0;
            }
            return ::DefWindowProcW(m_window, message, wparam, lparam);
        case WM_CTLCOLORSTATIC:
            if (HBRUSH brush = m_failure.colour(reinterpret_cast<HDC>(wparam),
                                                reinterpret_cast<HWND>(lparam), m_ground)) {
                return reinterpret_cast<LRESULT>(brush);
            }
            return ::DefWindowProcW(m_window, message, wparam, lparam);
        case WM_GETMINMAXINFO: {
            SIZE smallest = scaled(kMinimumWidth, kMinimumHeight);
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {smallest.cx, smallest.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<RECT*>(lparam);
            ::SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            close();
            return 0;
        case WM_DESTROY:
            m_closing = true;
            m_view.Reset();
            m_controller.Reset();
            m_environment.Reset();
            m_window = nullptr;
            ::PostQuitMessage(m_exit_code.load());
            return 0;
        default:
            return ::DefWindowProcW(m_window, message, wparam, lparam);
    }
}

int WebView2Window::run() {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // Work posted after the window went away is dropped with it.
    while (::PeekMessageW(&message, nullptr, WM_APP_RUN, WM_APP_RUN, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(message.lParam);
    }
    ::CoUninitialize();
    return m_exit_code.load();
}

void WebView2Window::request_exit(int code) {
    m_exit_code.store(code);
    post([this] {
        m_closing = true;
        if (m_controller) m_controller->Close();
        if (m_window) ::DestroyWindow(m_window);
    });
}

}  // namespace webview2

std::unique_ptr<Window> Window::create(Options options) {
    return std::make_unique<webview2::WebView2Window>(options);
}

}  // namespace BraskLauncher::shell
