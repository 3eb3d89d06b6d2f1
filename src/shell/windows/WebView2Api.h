/*
 * Gives the compiler the binary shape of the WebView2 objects, so that a call through one of these
 * structs lands on the right entry of the runtime's own table of functions. The path runs from the
 * CreateEnvironmentFunction entry point to an environment, from there to a controller, and from
 * the controller to the view, whose add_ methods take the event handlers. Environment and
 * controller arrive later, through a CompletedHandler, not as return values. Handlers and
 * environment options go the other way: the program implements them and the runtime calls in. The
 * ids at the end are what QueryInterface uses on both sides to tell the interfaces apart.
 */
#pragma once

// The part of WebView2's COM interface that the window uses, declared from Microsoft's public
// reference (learn.microsoft.com, "WebView2 Win32 C++ ICoreWebView2...") because its SDK is not
// available to this build. Each interface lists its methods in vtable order; a method the window
// does not call keeps its slot under its documented name with loose parameter types, and nothing
// after the last method used is declared. The order of every interface was compared with two
// bindings written independently of each other (the Go bindings of go-webview2 and the C
// declarations of the IUP toolkit), and the interface ids with three; those of the process
// failure and focus events and of ICoreWebView2Settings2/3 with an AutoHotkey binding (which
// numbers its slots), Delphi's declarations and a C# interop.
// WebView2WindowTest checks the slot numbers that matter against those bindings.

#include <cstdint>

#include "platform/windows/Win.h"

// The COM headers, after windows.h.
#include <objidl.h>
#include <unknwn.h>

namespace BraskLauncher::shell::webview2 {

using Token = int64_t;  // EventRegistrationToken
using Slot = void*;     // a parameter of a method the window never calls

// Four bytes with alpha first, passed by value to put_DefaultBackgroundColor. The order of the
// members is part of the call: opaque red is {255, 255, 0, 0}. It differs from COLORREF, which
// keeps red in its lowest byte and has no alpha.
struct Color {
    BYTE A, R, G, B;
};

// The int base fixes the size at four bytes, which is what get_Kind writes through its pointer.
// The enum is unscoped, so kAlert and the others are names of the whole namespace.
enum ScriptDialogKind : int { kAlert = 0, kConfirm = 1, kPrompt = 2, kBeforeUnload = 3 };
// Passed by value to the two filter methods of the view. Zero matches requests of every kind,
// whether document, script, image or fetch.
enum WebResourceContext : int { kAllResources = 0 };

// COREWEBVIEW2_PROCESS_FAILED_KIND: which of the runtime's processes failed, and how.
enum class ProcessFailedKind : int {
    // The one kind ViewRecovery answers with kNewView: once the browser process is gone the
    // objects made from its environment no longer work, so loading the page again would not help.
    kBrowserProcessExited = 0,
    kRenderProcessExited = 1,
    kRenderProcessUnresponsive = 2,
    kFrameRenderProcessExited = 3,
    // From here down the values fall to the default branch of ViewRecovery::on_failure, which
    // returns before it records an attempt. A GPU process that exits five times in a minute
    // therefore uses up none of the three attempts. A number above 9 from a newer runtime takes
    // the same branch.
    kUtilityProcessExited = 4,
    kSandboxHelperProcessExited = 5,
    kGpuProcessExited = 6,
    kPpapiPluginProcessExited = 7,
    kPpapiBrokerProcessExited = 8,
    kUnknownProcessExited = 9,
};

// COREWEBVIEW2_MOVE_FOCUS_REASON: why focus moves into the view (or wants to leave it).
enum class MoveFocusReason : int { kProgrammatic = 0, kNext = 1, kPrevious = 2 };

// Declared ahead because the event arguments and the handler aliases name these types before their
// bodies appear. Pointers to an incomplete type are enough there.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

// Obtained from GetDeferral on an event's arguments. Without one the event is settled when the
// handler's Invoke returns; with one the runtime waits for Complete, so each path that takes a
// deferral has to reach Complete or the request or dialog stays pending.
struct ICoreWebView2Deferral : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Made by the environment; the window only hands it back to the request's arguments.
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequest : IUnknown {
    // The string is allocated by the runtime and belongs to the caller, who frees it with
    // CoTaskMemFree. The same holds for the other LPWSTR* results of the runtime's objects below.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// To answer a request itself, the host reads the address from get_Request, builds a response with
// the environment's CreateWebResourceResponse and hands it to put_Response. If no response is set,
// the request goes on as an ordinary one.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    // The pointer comes back with a reference already counted, by the usual COM rule for out
    // parameters, so the caller releases it.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Counting from 0, with IUnknown's three methods at 0 to 2, get_Uri is slot 3 and put_Cancel slot
// 8. The four methods between them hold those places: dropping one would make put_Cancel call
// get_Cancel, which would take the BOOL for an address to write to.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(Slot* headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// put_Handled(TRUE) with no put_NewWindow means that no pop-up opens; with neither call the
// runtime opens a window of its own.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// TryGetWebMessageAsString succeeds only if the page posted a string and returns an error for an
// object or a number, so its result has to be checked before the text is used.
// get_WebMessageAsJson gives both sorts, a string then being in JSON quotes.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// Raised only while the default script dialogs are switched off in the settings. If Accept is not
// called, the page sees the dialog as cancelled: confirm returns false and prompt returns null.
// put_ResultText matters for kPrompt alone, and a deferral keeps the script waiting after Invoke
// has returned.
struct ICoreWebView2ScriptDialogOpeningEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Kind(ScriptDialogKind* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) = 0;
    virtual HRESULT STDMETHODCALLTYPE Accept() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// The kind read here has the type that ViewRecovery::on_failure takes as its first argument.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

// Raised when Tab or Shift+Tab would take focus out of the page. put_Handled(TRUE) tells the
// runtime that the host has dealt with the move itself.
struct ICoreWebView2MoveFocusRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Reason(MoveFocusReason* reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// The handlers the window implements: one Invoke each.
template <typename Sender, typename Args>
struct EventHandler : IUnknown {
    // Slot 3, straight after IUnknown, whatever the template arguments are: they change only the
    // pointer types, so one template fits the binary shape of each event. The interface id is not
    // part of the template, so an implementing class has to be told which id its QueryInterface
    // answers to.
    virtual HRESULT STDMETHODCALLTYPE Invoke(Sender* sender, Args* args) = 0;
};
template <typename Result>
struct CompletedHandler : IUnknown {
    // The error comes first and decides whether the result can be used, since a failed creation
    // brings no object. The result is lent for the length of the call; a handler that keeps it
    // takes its own reference.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, Result* result) = 0;
};

using ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler =
    CompletedHandler<ICoreWebView2Environment>;
using ICoreWebView2CreateCoreWebView2ControllerCompletedHandler =
    CompletedHandler<ICoreWebView2Controller>;
using ICoreWebView2NavigationStartingEventHandler =
    EventHandler<ICoreWebView2, ICoreWebView2NavigationStartingEventArgs>;
using ICoreWebView2NewWindowRequestedEventHandler =
    EventHandler<ICoreWebView2, ICoreWebView2NewWindowRequestedEventArgs>;
using ICoreWebView2WebMessageReceivedEventHandler =
    EventHandler<ICoreWebView2, ICoreWebView2WebMessageReceivedEventArgs>;
using ICoreWebView2WebResourceRequestedEventHandler =
    EventHandler<ICoreWebView2, ICoreWebView2WebResourceRequestedEventArgs>;
using ICoreWebView2ScriptDialogOpeningEventHandler =
    EventHandler<ICoreWebView2, ICoreWebView2ScriptDialogOpeningEventArgs>;
using ICoreWebView2ProcessFailedEventHandler =
    EventHandler<ICoreWebView2, ICoreWebView2ProcessFailedEventArgs>;
using ICoreWebView2MoveFocusRequestedEventHandler =
    EventHandler<ICoreWebView2Controller, ICoreWebView2MoveFocusRequestedEventArgs>;
// Its arguments are not read: the page called window.close().
using ICoreWebView2WindowCloseRequestedEventHandler = EventHandler<ICoreWebView2, IUnknown>;

// Getters and setters alternate from slot 3 to slot 20. The list has to stay complete even where a
// setting is not used, because Settings2 and Settings3 continue the same table: a method lost here
// would shift theirs as well.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    // FALSE is what makes the runtime raise ScriptDialogOpening instead of showing its own alert,
    // confirm and prompt boxes.
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// Adds slots 21 and 22 to the same table. A pointer of this type has to come from QueryInterface
// with kIidSettings2, not from a cast of the base pointer, and a runtime too old to know the
// interface refuses the query.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* agent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) = 0;
};

// The engine's own keys (find, print, reload, zoom, developer tools, back and forward); the keys
// of moving and editing text are not among them.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    // Slots 23 and 24, present only on an object that answered to kIidSettings3.
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

// The table is declared from get_Settings at slot 3 to add_WindowCloseRequested at slot 59. The
// runtime's table goes on after that, which does no harm to calls made from here, but a struct
// derived from this one would place its first method in the wrong slot unless the rest were added
// first.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    // The call writes a token that identifies this registration, and the matching remove_ method
    // takes that token, not the handler. The view holds a reference to the handler while it is
    // registered, so a handler that holds the view in turn keeps both alive until one side lets
    // go.
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token token) = 0;
    // Slot has the size of any other pointer, so the arguments are laid out as in the real
    // signature. That matters most for 32-bit stdcall, where the called function removes its own
    // arguments from the stack.
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Token token) = 0;
    // The completion handler may be null.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                          Slot handler) = 0;
    // The id is delivered to the completion handler of AddScriptToExecuteOnDocumentCreated. A
    // caller that passes null there has no id to give here, and its script stays for the life of
    // the view.
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // The completion handler may be null.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, Slot handler) = 0;
    // IStream comes from objidl.h. The format is an enum in the real signature; an int has the
    // same size.
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream, Slot handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The text has to be valid JSON, or the call fails. The page receives the parsed value, while
    // PostWebMessageAsString delivers its text unchanged as a string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    // Messages arrive only while IsWebMessageEnabled is on in the settings.
    virtual HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR params,
                                                                 Slot handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event,
                                                                       Slot* receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, Slot object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(Slot handler,
                                                                           Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;
    // Registering the handler is not enough: the event is raised only for requests that match a
    // filter added with AddWebResourceRequestedFilter.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Token token) = 0;
    // The address is a pattern in which * stands for any run of characters and ? for a single one.
    // RemoveWebResourceRequestedFilter has to be given the same address and context to undo it.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    WebResourceContext context) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    // The matching remove_ method lies beyond the last declared slot, so a handler added here
    // cannot be taken off through this struct.
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
        ICoreWebView2WindowCloseRequestedEventHandler* handler, Token* token) = 0;
};

// Ties the view to its parent window: place, size, visibility, focus and life. All the slots from
// 3 to 25 are needed, because Controller2 continues the table at 26.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is passed by value, in the client coordinates of the parent window. It does
    // not follow the parent by itself, so each change of the window's size needs another call.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(Slot handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // WebView2Window calls this before DestroyWindow, both in close() and in request_exit(), while
    // the parent window still exists. It shuts the view down but releases no references; the
    // window drops its own in WM_DESTROY.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The way from the controller to the view. The pointer comes back with a reference that the
    // caller has to release.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// Reached through QueryInterface with kIidController2, which can fail on an older runtime, so the
// background colour has to be treated as optional.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* colour) = 0;
    // Alpha is either 0 or 255: the runtime rejects a half-transparent colour. The colour shows
    // until the page has painted a background of its own.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color colour) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    // The HRESULT returned tells only whether the creation was started. The outcome comes later in
    // the handler's Invoke, on the same thread, which has to keep its message loop running for
    // that.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) = 0;
};

// Implemented by the window: the options every instance starts its environment with.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Here the runtime is the caller, so the roles are reversed: the string has to be allocated
    // with CoTaskMemAlloc, because the runtime frees it. A literal or the buffer of a std::wstring
    // returned here would corrupt the heap.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    // The setters are pure virtual like the rest, so the implementing class has to define them
    // too. For an interface the runtime calls into, the table cannot stop at the methods the
    // program cares about, since the runtime would jump through whatever lies past its end.
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// The runtime's own entry point in EmbeddedBrowserWebView.dll, as the SDK's loader calls it:
// whether to look for a running browser of the same data folder, the kind of runtime (0: the
// installed Evergreen runtime), the user data folder, the options and the completion handler.
using CreateEnvironmentFunction = HRESULT(STDMETHODCALLTYPE*)(
    BOOL look_for_running, int runtime_kind, LPCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// A narrow string because GetProcAddress takes export names only in that form. The address it
// returns carries no type, so nothing but CreateEnvironmentFunction above states the parameters,
// and a mismatch would not show up when compiling.
inline constexpr const char* kCreateEnvironmentExport =
    "CreateWebViewEnvironmentWithOptionsInternal";

// Interface ids: those the window asks for or answers to, and, for reference, those of the
// runtime's objects it is handed.
inline constexpr IID kIidCoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// The fields are one 32-bit number, two 16-bit numbers and eight single bytes, so this one is
// written as text 4D00C0D1-9434-4EB6-8078-8697A560334F: the last two groups are the bytes in
// order.
inline constexpr IID kIidController = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID kIidEnvironment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID kIidSettings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// Each version of an interface has its own id, and the id asked for has to match the struct the
// result is stored in. Asking with kIidSettings and using the pointer as ICoreWebView2Settings2
// would bypass the check that the runtime has slots 21 and 22.
inline constexpr IID kIidSettings2 = {
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
inline constexpr IID kIidSettings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr IID kIidDeferral = {
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr IID kIidWebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID kIidWebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr IID kIidWebResourceRequestedArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID kIidNavigationStartingArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID kIidNewWindowRequestedArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID kIidWebMessageReceivedArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID kIidScriptDialogOpeningArgs = {
    0x7390bb70, 0xabe0, 0x4843, {0x95, 0x29, 0xf1, 0x43, 0xb3, 0x1b, 0x03, 0xd6}};
// The ids ending in Args belong to the objects passed to a handler; the id of the handler itself
// has the same name without that ending, here kIidProcessFailed. Swapping the two compiles without
// a warning, since both are plain IIDs.
inline constexpr IID kIidProcessFailedArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID kIidMoveFocusRequestedArgs = {
    0x2d6aa13b, 0x3839, 0x4a15, {0x92, 0xfc, 0xd8, 0x8b, 0x3c, 0x0d, 0x9c, 0x9d}};
inline constexpr IID kIidController2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// Answered by the program's own options object when the runtime queries it.
inline constexpr IID kIidEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// From here to the end are the ids of the ten handler interfaces, one for each alias of
// EventHandler and CompletedHandler above. A handler's QueryInterface answers to its own id and to
// IUnknown's.
inline constexpr IID kIidEnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID kIidControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kIidNavigationStarting = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kIidNewWindowRequested = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID kIidWebMessageReceived = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kIidWebResourceRequested = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kIidScriptDialogOpening = {
    0xef381bf9, 0xafa8, 0x4e37, {0x91, 0xc4, 0x8a, 0xc4, 0x85, 0x24, 0xbd, 0xfb}};
inline constexpr IID kIidProcessFailed = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID kIidMoveFocusRequested = {
    0x69035451, 0x6dc7, 0x4cb8, {0x9b, 0xce, 0xb2, 0xbd, 0x70, 0xad, 0x28, 0x9f}};
// The id of the handler, although its alias names plain IUnknown as the type of the arguments: the
// looser type does not change which interface the runtime asks for.
inline constexpr IID kIidWindowCloseRequested = {
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};

}  // namespace BraskLauncher::shell::webview2
