// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the window's tests: it
// exports the environment-creation entry point and implements the interfaces the window uses,
// with no browser behind them. It records what the window asks of the view (navigation, scripts,
// settings, responses, focus) and lets the test play the page's and the runtime's part through
// `standin_control`, which runs each request on the window's thread: page requests and messages,
// a failed process of each kind, the page asking to give the keyboard away, completions held
// back or failed. It proves the window's wiring, not the vtables against the real runtime.

#include <shlwapi.h>
#include <windows.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/windows/ComCallback.h"
#include "shell/windows/WebView2Api.h"

using namespace BraskLauncher::shell::webview2;

namespace {

// The lparam carries a heap-allocated std::function that queue_procedure runs and deletes. It is
// posted, so the function runs from the message loop and not inside the call that queued it.
constexpr UINT WM_RUN = WM_APP + 7;
// The lparam points to a Control on the sender's stack. It has to be sent, not posted:
// SendMessageW returns only after the request has been played, so the pointer stays valid for the
// whole of it.
constexpr UINT WM_CONTROL = WM_APP + 8;
// Null until the first environment is asked for, which is also how standin_control tells whether
// there is a thread to send requests to.
HWND g_queue = nullptr;  // a message-only window of the window's thread

// Stubs a method the window is not expected to call: the call fails with E_NOTIMPL and leaves its
// out parameters untouched. `override` has the compiler check each signature against the
// interface, and the variadic part allows methods with no parameters, as in NOT_USED(Reload).
#define NOT_USED(name, ...)                                \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
        return E_NOTIMPL;                                  \
    }

// Returned strings follow the COM rule: the callee allocates with CoTaskMemAlloc and the caller
// frees with CoTaskMemFree. The extra element is the terminator, so "ab" takes 3 wchar_t, or 6
// bytes.
LPWSTR copy(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

// Completions held back by the test ("hold") until it lets them go ("release").
bool g_holding = false;
// Kept in the order they were queued, and "release" posts them in that same order.
std::vector<std::function<void()>> g_held;

// Runs later on the window's thread, as the runtime's completions and events do.
void later(std::function<void()> fn) {
    // While holding, nothing reaches the message queue. Otherwise the function is copied to the
    // heap, and queue_procedure becomes its owner.
    if (g_holding) return g_held.push_back(std::move(fn));
    ::PostMessageW(g_queue, WM_RUN, 0, reinterpret_cast<LPARAM>(new std::function<void()>(fn)));
}

// The runtime's objects are counted as the window's callbacks are; they answer to IUnknown.
template <typename Interface>
struct Object : ComCallback<Interface> {
    // A new object starts with one reference, which its maker either hands over through an out
    // parameter or gives up with Release. Types that answer to more interface ids override
    // QueryInterface and fall back to this one.
    Object() : ComCallback<Interface>(IID_IUnknown) {}
};

// Adds a reference and gives the same pointer back, so that storing or returning an object and
// counting it happen in one expression. Null passes through, which lets the window clear a
// response or a handler.
template <typename T>
T* hold(T* object) {
    if (object) object->AddRef();
    return object;
}

struct Deferral final : Object<ICoreWebView2Deferral> {
    std::function<void()> done;
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (done) done();
        // Clearing the function makes a second Complete do nothing.
        done = nullptr;
        return S_OK;
    }
};

struct Response final : Object<ICoreWebView2WebResourceResponse> {
    int status = 0;
    std::wstring headers;
    std::string body;
};

struct Request final : Object<ICoreWebView2WebResourceRequest> {
    std::wstring uri;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy(uri);
        return S_OK;
    }
};

// One page request and what the window answered.
struct Exchange {
    // The answer counts as ready once there is a response and, if the window took a deferral, once
    // that deferral is completed too. The "response" command checks exactly this.
    std::wstring uri;
    Response* response = nullptr;
    bool deferred = false;
    bool completed = false;
};
// Entries are only ever appended, and an entry's index is the number the test gets from "request".
// Everything refers to entries by index because push_back may move them in memory.
std::vector<Exchange> g_exchanges;

struct ResourceArgs final : Object<ICoreWebView2WebResourceRequestedEventArgs> {
    // Must be set before the window sees the object, since every method here looks up its exchange
    // through it.
    size_t index = 0;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        // The new object's first reference goes to the caller, who has to release it.
        auto* request = new Request;
        request->uri = g_exchanges[index].uri;
        *out = request;
        return S_OK;
    }
    NOT_USED(get_Response, ICoreWebView2WebResourceResponse**)
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // The exchange owns one reference to its response, so an earlier answer is let go when a
        // new one replaces it.
        if (g_exchanges[index].response) g_exchanges[index].response->Release();
        // The downcast relies on every response coming from
        // Environment::CreateWebResourceResponse, which makes nothing but Response objects.
        g_exchanges[index].response = hold(static_cast<Response*>(response));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        auto* deferral = new Deferral;
        // The lambda captures a copy of the index and not `this`, because the window may complete
        // the deferral after these arguments have been released.
        size_t at = index;
        g_exchanges[at].deferred = true;
        deferral->done = [at] { g_exchanges[at].completed = true; };
        *out = deferral;
        return S_OK;
    }
};

struct MessageArgs final : Object<ICoreWebView2WebMessageReceivedEventArgs> {
    std::wstring source, text;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = copy(source);
        return S_OK;
    }
    NOT_USED(get_WebMessageAsJson, LPWSTR*)
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        *out = copy(text);
        return S_OK;
    }
};

struct NavigationArgs final : Object<ICoreWebView2NavigationStartingEventArgs> {
    std::wstring uri;
    // Stays FALSE unless the handler cancels, so "navigate" gives 0 for a navigation the window
    // lets through.
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy(uri);
        return S_OK;
    }
    NOT_USED(get_IsUserInitiated, BOOL*)
    NOT_USED(get_IsRedirected, BOOL*)
    NOT_USED(get_RequestHeaders, Slot*)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
};

struct NewWindowArgs final : Object<ICoreWebView2NewWindowRequestedEventArgs> {
    // The "new_window" command reports this value. The address is the same for every request, so a
    // test can only check whether the window took charge of it.
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy(L"https://example.com/");
        return S_OK;
    }
    NOT_USED(put_NewWindow, ICoreWebView2*)
    NOT_USED(get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
};

struct ProcessFailedArgs final : Object<ICoreWebView2ProcessFailedEventArgs> {
    ProcessFailedKind kind = ProcessFailedKind::kUnknownProcessExited;
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* out) override {
        *out = kind;
        return S_OK;
    }
};

struct MoveFocusArgs final : Object<ICoreWebView2MoveFocusRequestedEventArgs> {
    MoveFocusReason reason = MoveFocusReason::kNext;
    // Read back as the result of "move_focus_request": 1 when the window took the focus itself, 0
    // when it left the request alone.
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE get_Reason(MoveFocusReason* out) override {
        *out = reason;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        *out = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
};

struct Settings final : Object<ICoreWebView2Settings3> {
    // Holds only what the window has set. After put_IsScriptEnabled(FALSE) the "setting" command
    // gives 0 for that name, while a name never set gives -1 to the test and TRUE to a getter.
    std::map<std::string, BOOL> values;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // One pointer serves both ids, since the newer interface extends the older one and keeps
        // its methods in the same places.
        if (IsEqualIID(iid, kIidSettings2) || IsEqualIID(iid, kIidSettings3)) {
            *out = static_cast<ICoreWebView2Settings3*>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
// Makes a getter and a setter for one flag, with the name itself, turned into a string, as the map
// key. The test therefore asks for a setting by the exact name used in the interface.
#define SETTING(name)                                           \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* out) override {  \
        *out = values.count(#name) ? values[#name] : TRUE;      \
        return S_OK;                                            \
    }                                                           \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { \
        values[#name] = value;                                  \
        return S_OK;                                            \
    }
    // The order of these lines is free: the vtable layout comes from the interface, not from the
    // order of the overrides.
    SETTING(IsScriptEnabled)
    SETTING(IsWebMessageEnabled)
    SETTING(AreDefaultScriptDialogsEnabled)
    SETTING(IsStatusBarEnabled)
    SETTING(AreDevToolsEnabled)
    SETTING(AreDefaultContextMenusEnabled)
    SETTING(AreHostObjectsAllowed)
    SETTING(IsZoomControlEnabled)
    SETTING(IsBuiltInErrorPageEnabled)
    NOT_USED(get_UserAgent, LPWSTR*)
    NOT_USED(put_UserAgent, LPCWSTR)
    SETTING(AreBrowserAcceleratorKeysEnabled)
#undef SETTING
};

struct View;
// Follows g_controller: the view of the controller made last, or null before the first one. It
// holds no reference of its own.
View* g_view = nullptr;

struct View final : Object<ICoreWebView2> {
    Settings* settings = new Settings;
    // Each call is appended in order and nothing is carried out, so a test can check both the
    // count and the sequence.
    std::vector<std::wstring> navigations, document_scripts, scripts, filters;
    // The EVENT methods below fill these slots. Each event keeps one counted handler, the last one
    // added, and is null until the window registers. The token can be the constant 1 because the
    // remove methods are stubs and never look at it.
    ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
    ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
    ICoreWebView2ScriptDialogOpeningEventHandler* dialog = nullptr;
    ICoreWebView2ProcessFailedEventHandler* failed = nullptr;
    ICoreWebView2WindowCloseRequestedEventHandler* close = nullptr;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        *out = hold(settings);
        return S_OK;
    }
    NOT_USED(get_Source, LPWSTR*)
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        navigations.push_back(uri);
        return S_OK;
    }
    NOT_USED(NavigateToString, LPCWSTR)
#define EVENT(name, type, member)                                                \
    HRESULT STDMETHODCALLTYPE add_##name(type* handler, Token* token) override { \
        member = hold(handler);                                                  \
        *token = 1;                                                              \
        return S_OK;                                                             \
    }                                                                            \
    NOT_USED(remove_##name, Token)
    EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation)
    NOT_USED(add_ContentLoading, Slot, Token*)
    NOT_USED(remove_ContentLoading, Token)
    NOT_USED(add_SourceChanged, Slot, Token*)
    NOT_USED(remove_SourceChanged, Token)
    NOT_USED(add_HistoryChanged, Slot, Token*)
    NOT_USED(remove_HistoryChanged, Token)
    NOT_USED(add_NavigationCompleted, Slot, Token*)
    NOT_USED(remove_NavigationCompleted, Token)
    NOT_USED(add_FrameNavigationStarting, Slot, Token*)
    NOT_USED(remove_FrameNavigationStarting, Token)
    NOT_USED(add_FrameNavigationCompleted, Slot, Token*)
    NOT_USED(remove_FrameNavigationCompleted, Token)
    EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, dialog)
    NOT_USED(add_PermissionRequested, Slot, Token*)
    NOT_USED(remove_PermissionRequested, Token)
    EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, failed)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, Slot) override {
        // The completion handler is ignored here and in ExecuteScript: the script is recorded,
        // never run, and no result is reported back.
        document_scripts.push_back(script);
        return S_OK;
    }
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, Slot) override {
        scripts.push_back(script);
        return S_OK;
    }
    NOT_USED(CapturePreview, int, IStream*, Slot)
    NOT_USED(Reload)
    NOT_USED(PostWebMessageAsJson, LPCWSTR)
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message)
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, Slot)
    NOT_USED(get_BrowserProcessId, UINT32*)
    NOT_USED(get_CanGoBack, BOOL*)
    NOT_USED(get_CanGoForward, BOOL*)
    NOT_USED(GoBack)
    NOT_USED(GoForward)
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, Slot*)
    NOT_USED(Stop)
    EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window)
    NOT_USED(add_DocumentTitleChanged, Slot, Token*)
    NOT_USED(remove_DocumentTitleChanged, Token)
    NOT_USED(get_DocumentTitle, LPWSTR*)
    NOT_USED(AddHostObjectToScript, LPCWSTR, Slot)
    NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
    NOT_USED(OpenDevToolsWindow)
    NOT_USED(add_ContainsFullScreenElementChanged, Slot, Token*)
    NOT_USED(remove_ContainsFullScreenElementChanged, Token)
    NOT_USED(get_ContainsFullScreenElement, BOOL*)
    EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            WebResourceContext) override {
        // Filters are only recorded, and the context is dropped. The "request" command calls the
        // handler whatever the address, so a test that cares about filtering has to compare the
        // "filters" text itself.
        filters.push_back(uri);
        return S_OK;
    }
    NOT_USED(RemoveWebResourceRequestedFilter, LPCWSTR, WebResourceContext)
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
        ICoreWebView2WindowCloseRequestedEventHandler* handler, Token* token) override {
        // Written out by hand because EVENT would also declare a remove_WindowCloseRequested,
        // which this class does not have.
        close = hold(handler);
        *token = 1;
        return S_OK;
    }
#undef EVENT
};

// Every MoveFocus the window asked for, of every view, in order; and how often the window told a
// view that it moved.
std::vector<MoveFocusReason> g_moves;
int g_position_notes = 0;
// A controller counts as closed once however often Close is called, so the difference between the
// two numbers is how many views are still open.
int g_views = 0, g_views_closed = 0;  // views made, and closed by the window

// Plays the controller and owns the view that goes with it. Each setter only stores its value for
// the test to read back through `control`.
struct Controller final : Object<ICoreWebView2Controller2> {
    View* view = new View;
    Color background{};
    RECT bounds{};
    BOOL visible = FALSE;
    bool closed = false;
    ICoreWebView2MoveFocusRequestedEventHandler* move_focus = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // The plain controller methods and the background colour are reached through this one
        // pointer, as Controller2 extends the first interface.
        if (IsEqualIID(iid, kIidController2)) {
            *out = static_cast<ICoreWebView2Controller2*>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    NOT_USED(get_IsVisible, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        visible = value;
        return S_OK;
    }
    NOT_USED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds = value;
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, Slot, Token*)
    NOT_USED(remove_ZoomFactorChanged, Token)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
        g_moves.push_back(reason);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
        ICoreWebView2MoveFocusRequestedEventHandler* handler, Token* token) override {
        move_focus = hold(handler);
        *token = 1;
        return S_OK;
    }
    NOT_USED(remove_MoveFocusRequested, Token)
    NOT_USED(add_GotFocus, Slot, Token*)
    NOT_USED(remove_GotFocus, Token)
    NOT_USED(add_LostFocus, Slot, Token*)
    NOT_USED(remove_LostFocus, Token)
    NOT_USED(add_AcceleratorKeyPressed, Slot, Token*)
    NOT_USED(remove_AcceleratorKeyPressed, Token)
    NOT_USED(get_ParentWindow, HWND*)
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        ++g_position_notes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Only the first Close is counted, so repeated calls do not inflate the number.
        if (!closed) ++g_views_closed;
        closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        *out = hold(view);
        return S_OK;
    }
    NOT_USED(get_DefaultBackgroundColor, Color*)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color value) override {
        background = value;
        return S_OK;
    }
};
// The controller made last. Each new view replaces it, so after the window has recreated its view
// the test's commands speak to the new one.
Controller* g_controller = nullptr;

// As the runtime does, a view is refused to a window that is not (or no longer) there.
struct Environment final : Object<ICoreWebView2Environment> {
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // Checked here and again in the completion, because the window can be destroyed in
        // between, above all while the test holds completions back. The first check fails the call
        // itself, the second reports through the handler.
        if (!::IsWindow(parent)) return E_INVALIDARG;
        // The completion runs after this call has returned, so the handler needs a reference of
        // its own until then. It is released after Invoke on both paths.
        hold(handler);
        later([parent, handler] {
            if (!::IsWindow(parent)) {
                handler->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
            } else {
                // The first reference is kept and not released after Invoke, so the test can still
                // ask for "closed" once the window has let its own references go.
                g_controller = new Controller;
                g_view = g_controller->view;
                ++g_views;
                handler->Invoke(S_OK, g_controller);
            }
            handler->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** out) override {
        // Copies status, headers and the whole stream at once, so nothing depends on the stream
        // after the call. The reason phrase is ignored.
        auto* response = new Response;
        response->status = status;
        response->headers = headers ? headers : L"";
        if (content) {
            char buffer[4096];
            ULONG read = 0;
            // A stream may report its end with a success code, so a read of zero bytes also ends
            // the loop. A body of 10000 bytes, if each read fills the buffer, comes in as 4096,
            // 4096 and 1808.
            while (SUCCEEDED(content->Read(buffer, sizeof(buffer), &read)) && read > 0) {
                response->body.append(buffer, read);
            }
        }
        *out = response;
        return S_OK;
    }
};

std::wstring g_options;  // what the window asked for last: "language|version|data folder"
int g_environments = 0;  // environments asked for
HRESULT g_environment_error = S_OK;  // the next environment fails with it (set by the test)

// Reads one option through a pointer to its getter, so the same code serves language and version.
// A failed call or a null string gives "?", which keeps it distinct from an option set to an empty
// string.
std::wstring take(ICoreWebView2EnvironmentOptions* options,
                  HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    if (FAILED((options->*get)(&text)) || !text) return L"?";
    std::wstring out = text;
    ::CoTaskMemFree(text);
    return out;
}

// The test's side: one request played on the window's thread.
struct Control {
    // The defaults are also the answer when a command does not match or returns early: result 0
    // and empty text.
    std::wstring command, argument, out;
    int result = 0;
};

// Runs on the window's thread, so it can touch the globals without locks. Most commands use g_view
// or g_controller directly and need a view to exist; a test waits for "started" to give 1 first,
// as that one checks for null.
void control(Control& c) {
    // Text that is not a number counts as 0.
    auto number = [](const std::wstring& text) { return static_cast<size_t>(_wtoi(text.c_str())); };
    if (c.command == L"started") {
        // Becomes 1 once the latest view has been told to navigate, with the last address as text.
        c.result = g_view && !g_view->navigations.empty();
        if (c.result) c.out = g_view->navigations.back();
    } else if (c.command == L"options") {
        c.out = g_options;
    } else if (c.command == L"document_script") {
        c.out = g_view->document_scripts.empty() ? L"" : g_view->document_scripts.front();
    } else if (c.command == L"filters") {
        for (const auto& f : g_view->filters) c.out += f + L"\n";
    } else if (c.command == L"script_count") {
        c.result = static_cast<int>(g_view->scripts.size());
    } else if (c.command == L"script") {
        // Valid numbers run from 0 to one less than "script_count"; beyond that, at() throws.
        c.out = g_view->scripts.at(number(c.argument));
    } else if (c.command == L"setting") {
        // Narrowed character by character, which is enough because setting names are plain ASCII.
        std::string name(c.argument.begin(), c.argument.end());
        c.result = g_view->settings->values.count(name) ? g_view->settings->values[name] : -1;
    } else if (c.command == L"background") {
        Color b = g_controller->background;
        // Packs the colour as 0xAARRGGBB. A=255, R=16, G=32, B=48 gives 0xFF102030, which arrives
        // as a negative int because the top bit is set.
        c.result = (b.A << 24) | (b.R << 16) | (b.G << 8) | b.B;
    } else if (c.command == L"visible") {
        // A view that is switched on but still has empty bounds does not count here; "shown"
        // reports the switch alone.
        c.result = g_controller->visible && g_controller->bounds.right > 0;
    } else if (c.command == L"shown") {
        c.result = g_controller->visible;
    } else if (c.command == L"environments") {
        c.result = g_environments;
    } else if (c.command == L"views") {
        c.result = g_views;
    } else if (c.command == L"views_closed") {
        c.result = g_views_closed;
    } else if (c.command == L"navigations") {
        c.result = static_cast<int>(g_view->navigations.size());
    } else if (c.command == L"moves") {
        // "0,1,2": the reasons of every MoveFocus so far.
        for (MoveFocusReason r : g_moves) {
            c.out += (c.out.empty() ? L"" : L",") + std::to_wstring(static_cast<int>(r));
        }
        c.result = static_cast<int>(g_moves.size());
    } else if (c.command == L"position_notes") {
        c.result = g_position_notes;
    } else if (c.command == L"process_failed") {
        // With no handler registered the command does nothing and gives 0.
        if (!g_view->failed) return;
        auto* args = new ProcessFailedArgs;
        args->kind = static_cast<ProcessFailedKind>(number(c.argument));
        g_view->failed->Invoke(g_view, args);
        args->Release();
    } else if (c.command == L"move_focus_request") {
        if (!g_controller->move_focus) return;
        auto* args = new MoveFocusArgs;
        args->reason = static_cast<MoveFocusReason>(number(c.argument));
        g_controller->move_focus->Invoke(g_controller, args);
        // Read before Release, which may delete the arguments.
        c.result = args->handled;
        args->Release();
    } else if (c.command == L"hold") {
        g_holding = true;
    } else if (c.command == L"release") {
        // Must be cleared before the loop: otherwise `later` would append to g_held while it is
        // being walked. The functions are posted, not run here, so they take effect after this
        // command returns.
        g_holding = false;
        for (auto& fn : g_held) later(std::move(fn));
        g_held.clear();
    } else if (c.command == L"fail_environment") {
        // Base 0 accepts hexadecimal with a 0x prefix, and the unsigned parse is needed because
        // failure codes have the top bit set: "0x80004005" would be clamped by a signed 32-bit
        // one. A value without that bit does not count as a failure.
        g_environment_error = static_cast<HRESULT>(std::wcstoul(c.argument.c_str(), nullptr, 0));
    } else if (c.command == L"closed") {
        c.result = g_controller->closed;
    } else if (c.command == L"request") {
        // The entry has to exist before Invoke, since the window reads the address and may answer
        // from inside the handler.
        g_exchanges.push_back({c.argument});
        auto* args = new ResourceArgs;
        args->index = g_exchanges.size() - 1;
        c.result = static_cast<int>(args->index);
        g_view->resource->Invoke(g_view, args);
        args->Release();  // gone unless the window keeps it for later
    } else if (c.command == L"response") {
        const Exchange& e = g_exchanges.at(number(c.argument));
        // Gives 0 while the answer is still pending, so a test can ask again until a status
        // appears.
        if (!e.response || (e.deferred && !e.completed)) return;
        c.result = e.response->status;
        // Headers, a blank line, then the body. Body bytes are widened one by one and not decoded,
        // so each byte of a multi-byte UTF-8 character becomes a character of its own.
        c.out = e.response->headers + L"\n\n" +
                std::wstring(e.response->body.begin(), e.response->body.end());
    } else if (c.command == L"message") {
        auto* args = new MessageArgs;
        // Splits at the first tab, and later tabs stay in the text: "origin\thello" gives source
        // "origin" and text "hello". Without a tab, npos + 1 wraps to 0 and both parts become the
        // whole argument.
        size_t tab = c.argument.find(L'\t');
        args->source = c.argument.substr(0, tab);
        args->text = c.argument.substr(tab + 1);
        g_view->message->Invoke(g_view, args);
        args->Release();
    } else if (c.command == L"navigate") {
        auto* args = new NavigationArgs;
        args->uri = c.argument;
        // Plays a navigation begun by the page, so it asks the handler for its verdict but adds
        // nothing to the list that Navigate fills.
        g_view->navigation->Invoke(g_view, args);
        c.result = args->cancel;
        args->Release();
    } else if (c.command == L"new_window") {
        auto* args = new NewWindowArgs;
        g_view->new_window->Invoke(g_view, args);
        c.result = args->handled;
        args->Release();
    } else if (c.command == L"close_request") {
        g_view->close->Invoke(g_view, nullptr);
    }
}

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_RUN) {
        auto* fn = reinterpret_cast<std::function<void()>*>(lparam);
        (*fn)();
        // The message owned the function; this is its only deletion.
        delete fn;
        return 0;
    }
    if (message == WM_CONTROL) {
        control(*reinterpret_cast<Control*>(lparam));
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

extern "C" {

// Checks its arguments at once, but reports the outcome through the handler later: a failure set
// by the test still returns S_OK here. Only runtime kind 0 is accepted.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, int runtime_kind, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (!handler || !options || runtime_kind != 0) return E_INVALIDARG;
    // Made once, on the thread of the first call. Windows delivers a window's messages on the
    // thread that created it, so that thread needs a running message loop for completions and test
    // requests to be handled.
    if (!g_queue) {
        WNDCLASSW queue_class{};
        queue_class.lpfnWndProc = queue_procedure;
        queue_class.hInstance = ::GetModuleHandleW(nullptr);
        queue_class.lpszClassName = L"StandInRuntimeQueue";
        ::RegisterClassW(&queue_class);
        g_queue = ::CreateWindowExW(0, queue_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, queue_class.hInstance, nullptr);
    }
    ++g_environments;
    // Read during the call, as the options are not held for later. The result looks like
    // "de|100.0|D:\data", and a missing folder leaves the last part empty.
    g_options =
        take(options, &ICoreWebView2EnvironmentOptions::get_Language) + L"|" +
        take(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion) + L"|" +
        (user_data_folder ? user_data_folder : L"");
    hold(handler);
    // Takes the error and resets it, so just this environment fails. The value is fixed now, even
    // if the completion is held back and runs much later.
    HRESULT error = std::exchange(g_environment_error, S_OK);
    later([handler, error] {
        if (FAILED(error)) {
            handler->Invoke(error, nullptr);
        } else {
            auto* environment = new Environment;
            handler->Invoke(S_OK, environment);
            // Gives up the maker's reference; from here the environment lives only as long as the
            // window holds it.
            environment->Release();
        }
        handler->Release();
    });
    return S_OK;
}

// Plays one request of the test on the window's thread; gives its number and writes its text.
__declspec(dllexport) int standin_control(const wchar_t* command, const wchar_t* argument,
                                          wchar_t* out, int out_size) {
    // Lives on this stack frame while the window's thread works on it; the call blocks until that
    // is done.
    Control c{command, argument ? argument : L""};
    if (g_queue) {
        ::SendMessageW(g_queue, WM_CONTROL, 0, reinterpret_cast<LPARAM>(&c));
    } else if (c.command == L"hold" || c.command == L"fail_environment") {
        control(c);  // before the first environment, on the thread that will make it
    } else {
        // The other commands have nothing to act on before the first environment, so a test can
        // treat -1 as not started yet and try again.
        return -1;
    }
    if (out && out_size > 0) {
        // Cuts the text to fit and always terminates it: with out_size 4, "hello" is written as
        // "hel" and a terminator. The caller is not told that text was cut.
        size_t n = std::min(c.out.size(), static_cast<size_t>(out_size - 1));
        std::copy(c.out.begin(), c.out.begin() + static_cast<ptrdiff_t>(n), out);
        out[n] = L'\0';
    }
    return c.result;
}
}
