// The view in the window: an environment and a view asked of the runtime, set up and fitted to
// the window, and made again, as ViewRecovery decides, when the runtime's processes fail.

#include <system_error>

#include "shell/PageColours.h"
#include "shell/windows/ComCallback.h"
#include "shell/windows/EnvironmentOptions.h"
#include "shell/windows/WebView2Window.h"

namespace BraskLauncher::shell::webview2 {
namespace {

using platform::win::widen;

// A callback object made here, whose first reference the caller takes over.
template <typename T>
ComPtr<T> owned(T* object) {
    ComPtr<T> held;
    held.Attach(object);
    return held;
}

// The runtime is there but did not start: not the same as a missing runtime.
constexpr const char* kRuntimeFailedText =
    "Microsoft Edge WebView2 Runtime non si e avviato, e Tandrel non puo aprire la sua "
    "finestra.\n\nRiprova ad avviare Tandrel; se succede di nuovo, riavvia il computer o "
    "installa di nuovo il runtime da Microsoft:\n"
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

}  // namespace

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
    add_page_script();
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

}  // namespace BraskLauncher::shell::webview2
