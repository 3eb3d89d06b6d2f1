// The Windows window: one WebView2 view in a Win32 window. Only the thread that runs the message
// loop touches the window and the view; everything else posts to it (WM_APP_RUN).

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "app/Startup.h"
#include "core/BuildConfig.h"
#include "platform/Paths.h"
#include "platform/windows/Win.h"
#include "shell/Bridge.h"
#include "shell/PageColours.h"
#include "shell/PageFiles.h"
#include "shell/Pictures.h"
#include "shell/Window.h"
#include "shell/windows/ComCallback.h"
#include "shell/windows/EnvironmentOptions.h"
#include "shell/windows/FailurePanel.h"
#include "shell/windows/RuntimeLoader.h"
#include "shell/windows/ViewRecovery.h"

// After the program's own headers, which bring in the network headers Windows wants first.
#include <commctrl.h>
#include <dwmapi.h>
#include <shlwapi.h>
#include <wrl/client.h>

namespace BraskLauncher {
namespace {

using Microsoft::WRL::ComPtr;
using platform::win::narrow;
using platform::win::widen;
using namespace webview2;

constexpr const wchar_t* kWindowClass = L"TandrelWindow";
constexpr UINT WM_APP_RUN = WM_APP + 1;
constexpr int kWidth = 1280, kHeight = 760;
constexpr int kMinimumWidth = 800, kMinimumHeight = 600;
constexpr int kIconResource = 1;
constexpr DWORD kDarkTitleBar = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

// The page's own origin: a reserved name (RFC 2606) that can never reach the Internet, and whose
// requests never leave the process: the view asks the window for every one of them.
constexpr std::string_view kOrigin = "https://tandrel.example";
constexpr const wchar_t* kStartPage = L"https://tandrel.example/index.html";
constexpr const wchar_t* kRequestFilter = L"https://tandrel.example/*";

// How a call reaches the backend in WebView2: the page posts {id, call} as a string and the
// window answers by script, through window.__tandrelReply(id, ok, text). Context menus appear in
// text fields only.
constexpr const char* kSendCall = R"JS((() => {
    const pending = new Map();
    let last = 0;
    Object.defineProperty(window, '__tandrelReply', {
      value: (id, ok, text) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        (ok ? call.resolve : call.reject)(text);
      },
    });
    document.addEventListener('contextmenu', (e) => {
      const t = e.target;
      const editable = t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || (t && t.isContentEditable);
      if (!editable) e.preventDefault();
    });
    return (text) => new Promise((resolve, reject) => {
      const id = ++last;
      pending.set(id, { resolve, reject });
      window.chrome.webview.postMessage(JSON.stringify({ id, call: text }));
    });
  })())JS";

// A text WebView2 handed out; it is the caller's to free.
std::string take_text(LPWSTR text) {
    if (!text) return {};
    std::string out = narrow(text);
    ::CoTaskMemFree(text);
    return out;
}

// A callback object made here, whose first reference the caller takes over.
template <typename T>
ComPtr<T> owned(T* object) {
    ComPtr<T> held;
    held.Attach(object);
    return held;
}

bool is_own_address(std::string_view address) {
    return address.starts_with(kOrigin) && address.substr(kOrigin.size()).starts_with("/");
}

// The runtime is there but did not start: not the same as a missing runtime.
constexpr const char* kRuntimeFailedText =
    "Microsoft Edge WebView2 Runtime non si e avviato, e Tandrel non puo aprire la sua "
    "finestra.\n\nRiprova ad avviare Tandrel; se succede di nuovo, riavvia il computer o "
    "installa di nuovo il runtime da Microsoft:\n"
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// What the player reads when the runtime gives no environment or view at start-up: the runtime
// found is missing its files (as the SDK's loader reports a runtime that is not there), or it
// failed for another reason, with the system's own words for it.
std::string start_failure_text(HRESULT error) {
    bool missing = error == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
                   error == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
                   error == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return std::string(missing ? kRuntimeMissingText : kRuntimeFailedText) + "\n\n(" +
           std::system_category().message(static_cast<int>(error)) + ")";
}

class WebView2Window final : public Window {
  public:
    explicit WebView2Window(Options options) : m_options(options) {}
    ~WebView2Window() override;

    Result<void> start(AppState& state, int& argc, char**& argv) override;
    int run() override;
    void emit(std::string_view event, const Json& payload) override;
    void request_exit(int code) override;

  private:
    static LRESULT CALLBACK window_procedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
    void post(std::function<void()> fn);
    void close();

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
    void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    void serve_picture(std::string source, ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args);
    ComPtr<ICoreWebView2WebResourceResponse> response(int status, std::string_view bytes,
                                                      std::string_view mime_type) const;
    void on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args);
    void run_script(const std::string& script) const;
    SIZE scaled(int width, int height) const;

    Options m_options;
    AppState* m_state = nullptr;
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

WebView2Window::~WebView2Window() {
    // The class names this window's brush: both go with it.
    ::UnregisterClassW(kWindowClass, ::GetModuleHandleW(nullptr));
    if (m_ground) ::DeleteObject(m_ground);
}

Result<void> WebView2Window::start(AppState& state, int&, char**&) {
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

// Asks the runtime for an environment, then for a view in the window; the answers come later on
// this thread. Every instance, and every view made again, gives the same folder and options, so
// a second launcher shares the browser process of the first, and a view made again keeps the
// session (cookies, storage) of the one before.
HRESULT WebView2Window::create_view() {
    int attempt = ++m_attempt;
    auto options = owned(new EnvironmentOptions(L"it", kTargetBrowserVersion));
    auto done = owned(new CompletionCallback<ICoreWebView2Environment>(
        kIidEnvironmentCompleted,
        [this, attempt](HRESULT error, ICoreWebView2Environment* environment) {
            if (attempt == m_attempt) on_environment(error, environment);
        }));
    return m_create_environment(TRUE, 0, m_data_folder.c_str(), options.Get(), done.Get());
}

SIZE WebView2Window::scaled(int width, int height) const {
    UINT dpi = ::GetDpiForWindow(m_window);
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
    RECT frame{0, 0, ::MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
               ::MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The runtime gave no environment or view. Nothing failed when the window is going away (the
// runtime refuses views to a window that is closing). At start-up the player is told and the
// program ends with 1; once a view has run, the window says so itself and offers to try again.
void WebView2Window::view_failed(HRESULT error) {
    if (m_closing) return;
    if (m_has_run) return show_failure();
    ::MessageBoxW(m_window, widen(start_failure_text(error)).c_str(), L"Tandrel",
                  MB_OK | MB_ICONERROR);
    request_exit(1);
}

void WebView2Window::on_environment(HRESULT error, ICoreWebView2Environment* environment) {
    if (m_closing) return;
    if (FAILED(error) || !environment) return view_failed(FAILED(error) ? error : E_FAIL);
    m_environment = environment;
    int attempt = m_attempt;
    auto done = owned(new CompletionCallback<ICoreWebView2Controller>(
        kIidControllerCompleted,
        [this, attempt](HRESULT failed, ICoreWebView2Controller* controller) {
            if (attempt == m_attempt) {
                on_controller(failed, controller);
            } else if (controller) {
                controller->Close();
            }
        }));
    HRESULT asked = m_environment->CreateCoreWebView2Controller(m_window, done.Get());
    if (FAILED(asked)) view_failed(asked);
}

void WebView2Window::on_controller(HRESULT error, ICoreWebView2Controller* controller) {
    if (m_closing) {
        if (controller) controller->Close();
        return;
    }
    if (FAILED(error) || !controller) return view_failed(FAILED(error) ? error : E_FAIL);
    m_controller = controller;
    if (FAILED(m_controller->get_CoreWebView2(&m_view)) || !m_view) return view_failed(E_FAIL);

    ComPtr<ICoreWebView2Controller2> with_colour;
    if (SUCCEEDED(m_controller->QueryInterface(
            kIidController2, reinterpret_cast<void**>(with_colour.GetAddressOf())))) {
        with_colour->put_DefaultBackgroundColor(
            {255, page::kGround.red, page::kGround.green, page::kGround.blue});
    }
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(m_view->get_Settings(&settings))) configure(settings.Get());
    add_handlers();
    m_view->AddScriptToExecuteOnDocumentCreated(widen(bridge::page_script(kSendCall)).c_str(),
                                                nullptr);
    m_view->AddWebResourceRequestedFilter(kRequestFilter, kAllResources);

    m_has_run = true;
    fit_view();
    m_view->Navigate(kStartPage);
    // The keyboard goes to the page from the start (the window has no other controls).
    focus_view();
}

// The view fills the window, and is shown unless the window is minimised (a hidden view lets
// the runtime save work) or shows its own word instead.
void WebView2Window::fit_view() {
    if (!m_controller) return;
    if (::IsIconic(m_window) || m_failure.shown()) {
        m_controller->put_IsVisible(FALSE);
        return;
    }
    RECT bounds;
    ::GetClientRect(m_window, &bounds);
    m_controller->put_Bounds(bounds);
    m_controller->put_IsVisible(TRUE);
}

// Gives the keyboard to the page, or to "Riprova" while the window shows it.
bool WebView2Window::focus_view(MoveFocusReason reason) {
    if (m_failure.shown()) {
        ::SetFocus(m_failure.button());
        return true;
    }
    return m_controller && SUCCEEDED(m_controller->MoveFocus(reason));
}

void WebView2Window::configure(ICoreWebView2Settings* settings) const {
    // Developer tools only in builds made for debugging, and only when asked for.
#ifdef NDEBUG
    constexpr bool devtools = false;
#else
    bool devtools = ::GetEnvironmentVariableW(L"TANDREL_DEVTOOLS", nullptr, 0) > 0;
#endif
    settings->put_AreDevToolsEnabled(devtools ? TRUE : FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);  // answered by the window, in Italian
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    // The engine's own keys (find, print, reload, zoom, back) have no place in the launcher; the
    // keys of text fields stay. Kept with the developer tools, whose keys are among them.
    ComPtr<ICoreWebView2Settings3> keys;
    if (SUCCEEDED(settings->QueryInterface(kIidSettings3,
                                           reinterpret_cast<void**>(keys.GetAddressOf())))) {
        keys->put_AreBrowserAcceleratorKeysEnabled(devtools ? TRUE : FALSE);
    }
}

void WebView2Window::add_handlers() {
    Token token;
    m_view->add_WebResourceRequested(
        owned(new EventCallback<ICoreWebView2, ICoreWebView2WebResourceRequestedEventArgs>(
                  kIidWebResourceRequested,
                  [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                      on_resource(args);
                  }))
            .Get(),
        &token);
    m_view->add_WebMessageReceived(
        owned(new EventCallback<ICoreWebView2, ICoreWebView2WebMessageReceivedEventArgs>(
                  kIidWebMessageReceived,
                  [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                      on_page_message(args);
                  }))
            .Get(),
        &token);
    // The page never navigates away from itself; web addresses open through open_url.
    m_view->add_NavigationStarting(
        owned(new EventCallback<ICoreWebView2, ICoreWebView2NavigationStartingEventArgs>(
                  kIidNavigationStarting,
                  [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                      LPWSTR uri = nullptr;
                      if (FAILED(args->get_Uri(&uri)) || !is_own_address(take_text(uri))) {
                          args->put_Cancel(TRUE);
                      }
                  }))
            .Get(),
        &token);
    m_view->add_NewWindowRequested(
        owned(new EventCallback<ICoreWebView2, ICoreWebView2NewWindowRequestedEventArgs>(
                  kIidNewWindowRequested,
                  [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                      args->put_Handled(TRUE);  // handled, and no window given: nothing opens
                  }))
            .Get(),
        &token);
    m_view->add_ScriptDialogOpening(
        owned(new EventCallback<ICoreWebView2, ICoreWebView2ScriptDialogOpeningEventArgs>(
                  kIidScriptDialogOpening,
                  [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                      on_dialog(args);
                  }))
            .Get(),
        &token);
    m_view->add_ProcessFailed(
        owned(new EventCallback<ICoreWebView2, ICoreWebView2ProcessFailedEventArgs>(
                  kIidProcessFailed,
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                      on_process_failed(args);
                  }))
            .Get(),
        &token);
    // Tab past the page's last field (or Shift+Tab before its first): the window has nothing
    // else to take the keyboard, so it goes round to the page's other end.
    m_controller->add_MoveFocusRequested(
        owned(new EventCallback<ICoreWebView2Controller, ICoreWebView2MoveFocusRequestedEventArgs>(
                  kIidMoveFocusRequested,
                  [this](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
                      MoveFocusReason reason = MoveFocusReason::kProgrammatic;
                      if (FAILED(args->get_Reason(&reason)) ||
                          reason == MoveFocusReason::kProgrammatic) {
                          return;
                      }
                      args->put_Handled(TRUE);
                      post([this, reason] { focus_view(reason); });
                  }))
            .Get(),
        &token);
    m_view->add_WindowCloseRequested(
        owned(new EventCallback<ICoreWebView2, IUnknown>(
                  kIidWindowCloseRequested, [this](ICoreWebView2*, IUnknown*) { close(); }))
            .Get(),
        &token);
}

void WebView2Window::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    ProcessFailedKind kind = ProcessFailedKind::kUnknownProcessExited;
    if (m_closing || FAILED(args->get_ProcessFailedKind(&kind))) return;
    switch (m_recovery.on_failure(kind, ViewRecovery::Clock::now())) {
        case Recovery::kNothing:
            return;
        case Recovery::kReloadPage:
            // The backend holds the launcher's state: the page reads it again as it loads.
            if (m_view && !m_failure.shown()) m_view->Navigate(kStartPage);
            return;
        case Recovery::kNewView:
            // Not inside the event of the view about to be closed.
            post([this] { new_view(); });
            return;
        case Recovery::kGiveUp:
            show_failure();
            return;
    }
}

// The browser process is gone and the view with it: the controller is closed and a new
// environment and view are made on the same folder, with the same backend behind them.
void WebView2Window::new_view() {
    if (m_closing) return;
    if (m_controller) m_controller->Close();
    m_view.Reset();
    m_controller.Reset();
    m_environment.Reset();
    HRESULT asked = create_view();
    if (FAILED(asked)) view_failed(asked);
}

void WebView2Window::show_failure() {
    if (m_closing) return;
    m_failure.show(m_window);
    fit_view();
}

// "Riprova": a new view from the start, with the count of attempts starting over.
void WebView2Window::retry() {
    m_recovery.reset();
    m_failure.hide();
    new_view();
}

ComPtr<ICoreWebView2WebResourceResponse> WebView2Window::response(
    int status, std::string_view bytes, std::string_view mime_type) const {
    if (!m_environment) return {};  // the view is being made again
    ComPtr<IStream> content;
    content.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                       static_cast<UINT>(bytes.size())));
    std::string headers;
    if (status == 200) {
        headers = "Content-Type: " + std::string(mime_type) +
                  "\r\nContent-Security-Policy: " + std::string(page::kContentSecurityPolicy) +
                  "\r\nX-Content-Type-Options: nosniff";
    }
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    m_environment->CreateWebResourceResponse(content.Get(), status,
                                             status == 200 ? L"OK" : L"Not Found",
                                             widen(headers).c_str(), &answer);
    return answer;
}

void WebView2Window::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return;
    std::string address = take_text(uri);
    if (!is_own_address(address)) return;
    std::string_view path = std::string_view(address).substr(kOrigin.size());
    if (path.starts_with(page::kPicturePath)) {
        if (auto source = page::picture_source(address, kOrigin)) {
            return serve_picture(std::move(*source), args);
        }
    }
    path = path.substr(0, path.find_first_of("?#"));
    auto file = page::find_page_file(path);
    auto answer = file ? response(200, file->bytes, file->mime_type) : response(404, {}, {});
    if (answer) args->put_Response(answer.Get());
}

// A catalogue picture, downloaded and checked by the launcher; answered when it is known.
void WebView2Window::serve_picture(std::string source,
                                   ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args) {
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(&deferral))) return;
    m_pictures.load(
        *m_state, std::move(source), [this, args, deferral](Result<picture::Picture> picture) {
            post([this, args, deferral, picture = std::move(picture)] {
                auto answer = picture ? response(200, picture->bytes, picture->mime_type)
                                      : response(404, {}, {});
                if (answer) args->put_Response(answer.Get());
                deferral->Complete();
            });
        });
}

// One command call from the page, only from the page's own origin. The answer comes later on a
// worker and goes back through the window's thread.
void WebView2Window::on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR text = nullptr;
    if (FAILED(args->get_Source(&source)) || !is_own_address(take_text(source))) return;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return;
    auto message = json::parse_strict(take_text(text), json::Bom::Forbidden);
    if (!message || !message->is_object() || !message->contains("id") ||
        !(*message)["id"].is_number_unsigned() || !message->contains("call") ||
        !(*message)["call"].is_string()) {
        return;
    }
    uint64_t id = (*message)["id"].get<uint64_t>();
    bridge::call(*m_state, (*message)["call"].get<std::string>(), [this, id](Result<Json> answer) {
        std::string script =
            "window.__tandrelReply(" + std::to_string(id) + "," + (answer ? "true," : "false,") +
            json::one_line(Json(answer ? json::one_line(*answer) : answer.error())) + ");";
        post([this, script = std::move(script)] { run_script(script); });
    });
}

// The page's confirmations as a system dialog in Italian: "Annulla" is the default and Escape
// declines. Shown after the event has returned, as the runtime asks.
void WebView2Window::on_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    ScriptDialogKind kind = kAlert;
    if (FAILED(args->get_Kind(&kind)) || (kind != kConfirm && kind != kAlert)) return;
    LPWSTR message = nullptr;
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->get_Message(&message)) || FAILED(args->GetDeferral(&deferral))) return;
    std::wstring text = message ? message : L"";
    ::CoTaskMemFree(message);
    ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> held(args);
    post([this, held, deferral, kind, text = std::move(text)] {
        // The first line is the question; what follows it explains.
        std::wstring question = text.substr(0, text.find(L'\n'));
        std::wstring detail =
            text.find(L'\n') == std::wstring::npos ? L"" : text.substr(text.find(L'\n') + 1);
        constexpr int kConfirmButton = 100;
        TASKDIALOG_BUTTON confirm_buttons[] = {{IDCANCEL, L"Annulla"},
                                               {kConfirmButton, L"Conferma"}};
        TASKDIALOG_BUTTON alert_buttons[] = {{IDOK, L"OK"}};
        TASKDIALOGCONFIG dialog{};
        dialog.cbSize = sizeof(dialog);
        dialog.hwndParent = m_window;
        dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        dialog.pszWindowTitle = L"Tandrel";
        dialog.pszMainInstruction = question.c_str();
        dialog.pszContent = detail.empty() ? nullptr : detail.c_str();
        bool confirming = kind == kConfirm;
        dialog.pButtons = confirming ? confirm_buttons : alert_buttons;
        dialog.cButtons = confirming ? 2 : 1;
        dialog.nDefaultButton = confirming ? IDCANCEL : IDOK;
        int pressed = IDCANCEL;
        if (SUCCEEDED(::TaskDialogIndirect(&dialog, &pressed, nullptr, nullptr)) &&
            (pressed == kConfirmButton || !confirming)) {
            held->Accept();
        }
        deferral->Complete();
    });
}

void WebView2Window::run_script(const std::string& script) const {
    if (m_view && !m_closing) m_view->ExecuteScript(widen(script).c_str(), nullptr);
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
    on_close_requested(*m_state);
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

void WebView2Window::emit(std::string_view event, const Json& payload) {
    post([this, script = bridge::event_script(event, payload)] { run_script(script); });
}

void WebView2Window::request_exit(int code) {
    m_exit_code.store(code);
    post([this] {
        m_closing = true;
        if (m_controller) m_controller->Close();
        if (m_window) ::DestroyWindow(m_window);
    });
}

}  // namespace

std::unique_ptr<Window> Window::create(Options options) {
    return std::make_unique<WebView2Window>(options);
}

}  // namespace BraskLauncher
