// The Windows window against a stand-in runtime (tests/windows/webview2): the stand-in is
// registered where the window looks for WebView2, and the test plays the page's part through it.
// This proves the window's own wiring; the interfaces' slot numbers are checked against the
// public bindings separately (WebView2Slots), and only a real runtime proves the rest.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "net/HttpClient.h"
#include "platform/windows/Win.h"
#include "shell/PageFiles.h"
#include "shell/Window.h"
#include "shell/windows/FailurePanel.h"
#include "shell/windows/RuntimeLoader.h"
#include "shell/windows/ViewRecovery.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

using namespace BraskLauncher;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kVersion = L"120.0.2210.91";

// A registry key of the test's own, given in place of one of the machine's keys.
class ScratchKey {
  public:
    // Clears what an earlier run or case left under this name before creating the key anew. The
    // key lives under the current user, so it has to be constructed before that root is itself
    // redirected.
    ScratchKey(HKEY replaced, const wchar_t* name) : m_replaced(replaced) {
        std::wstring path = std::wstring(L"Software\\TandrelTests\\") + name;
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &m_key, nullptr);
    }
    // From this call on, opening the replaced root anywhere in the process leads to the scratch
    // key.
    void take_place() { ::RegOverridePredefKey(m_replaced, m_key); }
    // A null key restores the root's normal meaning. The destructor does not do this, so each
    // take_place needs its give_back.
    void give_back() { ::RegOverridePredefKey(m_replaced, nullptr); }
    // Lets a test fill the key directly, before it takes the place of the root.
    HKEY key() const { return m_key; }
    ~ScratchKey() { ::RegCloseKey(m_key); }

  private:
    // A predefined root, not a handle this class opened, so it is not closed.
    HKEY m_replaced;
    HKEY m_key = nullptr;
};

// Writes the folder of one runtime version where the window's loader looks for it. The root may be
// a scratch key or the real current user.
void register_runtime(HKEY root, const fs::path& folder) {
    HKEY key;
    // The 32-bit view is asked for explicitly, so a 64-bit test program writes there as well. A
    // failed assertion ends this helper but not its caller.
    ASSERT_EQ(::RegCreateKeyExW(root, shell::webview2::kRuntimeClientStateKey, 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Kept in a variable because the call below reads its buffer; the size passed there counts the
    // closing NUL.
    std::wstring text = folder.wstring();
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

// A runtime folder of the given version holding the stand-in library.
fs::path make_runtime(const fs::path& parent, const std::wstring& version) {
    // The version is the folder's own name, and the lookup is expected to report exactly that
    // name.
    fs::path folder = parent / version;
    fs::create_directories(folder / "EBWebView" / "x64");
    fs::copy_file(STANDIN_RUNTIME, folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                  fs::copy_options::overwrite_existing);
    return folder;
}

TEST(WebView2Runtime, is_found_per_user_first_then_per_machine_and_only_when_usable) {
    test::TempDir dir;
    // The user's runtime is newer than the machine's, and the third is far older than both, so the
    // cases can tell order of search from fitness for use.
    fs::path user = make_runtime(dir.path() / "user", kVersion);
    fs::path machine = make_runtime(dir.path() / "machine", L"119.0.2151.44");
    fs::path too_old = make_runtime(dir.path() / "old", L"86.0.615.9");
    // Has an acceptable version for its name but no library inside, so a lookup that trusts the
    // registry alone would wrongly accept it.
    fs::path empty = dir.path() / "empty" / kVersion;
    fs::create_directories(empty);

    struct Case {
        const char* what;
        // An empty value means nothing registered in that root, or for the last one that no
        // runtime may be found.
        std::optional<fs::path> in_user, in_machine, found;
    };
    const Case cases[] = {
        {"nothing registered", {}, {}, {}},
        {"per machine only", {}, machine, machine},
        {"both: per user first", user, machine, user},
        {"per user too old: per machine", too_old, machine, machine},
        {"library missing", empty, {}, {}},
    };
    for (const Case& c : cases) {
        // Both keys are made afresh for each case, so no entry carries over from the one before.
        ScratchKey hkcu(HKEY_CURRENT_USER, L"user");
        ScratchKey hklm(HKEY_LOCAL_MACHINE, L"machine");
        if (c.in_user) register_runtime(hkcu.key(), *c.in_user);
        if (c.in_machine) register_runtime(hklm.key(), *c.in_machine);
        // The entries are in place by now, and the redirection spans only the lookup. Creating a
        // scratch key after this point would nest it in the redirected root.
        hkcu.take_place();
        hklm.take_place();
        auto found = shell::webview2::find_runtime();
        // Both roots are restored before the result is judged, because the checks below can leave
        // the loop or the test early.
        hklm.give_back();
        hkcu.give_back();
        if (!c.found) {
            EXPECT_FALSE(found) << c.what;
            continue;
        }
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(fs::path(found->library),
                  *c.found / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
            << c.what;
        // For the machine's runtime this is "119.0.2151.44", the last part of its folder.
        EXPECT_EQ(found->version, c.found->filename().wstring()) << c.what;
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TandrelTests");
}

TEST(WebView2Runtime, a_library_without_the_entry_point_is_no_runtime) {
    // This system library does exist and can be loaded, so the failure has to come from the entry
    // point it lacks. The user sees the same text as for a runtime that is not there.
    auto loaded = shell::webview2::load_runtime({L"C:\\windows\\system32\\version.dll", kVersion});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), shell::webview2::kRuntimeMissingText);
}

// A COM object whose every method records its slot number, to call the declared interfaces on.
int g_slot_called = -1;
// One function is made for each number, with the number built in, so being called tells which slot
// was used. It declares the object pointer alone and ignores further arguments, which works on
// x64, where the caller clears the stack.
template <int N>
HRESULT STDMETHODCALLTYPE record_slot(void*) {
    g_slot_called = N;
    return S_OK;
}
// Expands the sequence 0, 1, 2 and so on into a table whose entry at index N is the recorder for
// N.
template <int... N>
std::array<void*, sizeof...(N)> slot_table(std::integer_sequence<int, N...>) {
    return {reinterpret_cast<void*>(&record_slot<N>)...};
}
// Slots 0 to 63, which covers the highest one tested below, 59. A method declared beyond that
// would be called through memory outside the table.
std::array<void*, 64> g_slots = slot_table(std::make_integer_sequence<int, 64>{});
// Laid out as a COM object begins, with a pointer to its method table, which is what a virtual
// call reads first.
struct SlotProbe {
    void** vtable = g_slots.data();
} g_probe;
template <typename Interface>
Interface* probe() {
    // Good for calling methods and nothing else: no real object stands behind the pointer. Null
    // arguments do no harm, because the recorders do not read them.
    return reinterpret_cast<Interface*>(&g_probe);
}

// The slots the window calls, as the public bindings number them (IUnknown takes 0 to 2).
TEST(WebView2Slots, are_those_of_the_public_bindings) {
    using namespace shell::webview2;
    auto* view = probe<ICoreWebView2>();
    // The derived interface is used so that one pointer reaches its own methods and those it
    // inherits.
    auto* controller = probe<ICoreWebView2Controller2>();
    auto* settings = probe<ICoreWebView2Settings>();
    auto* environment = probe<ICoreWebView2Environment>();
    auto* resource = probe<ICoreWebView2WebResourceRequestedEventArgs>();
    auto* message = probe<ICoreWebView2WebMessageReceivedEventArgs>();
    auto* navigation = probe<ICoreWebView2NavigationStartingEventArgs>();
    auto* dialog = probe<ICoreWebView2ScriptDialogOpeningEventArgs>();
    auto* options = probe<ICoreWebView2EnvironmentOptions>();
    // A later settings interface, whose methods follow after those of the earlier ones in the same
    // table.
    auto* keys = probe<ICoreWebView2Settings3>();
    auto* failed = probe<ICoreWebView2ProcessFailedEventArgs>();
    auto* focus = probe<ICoreWebView2MoveFocusRequestedEventArgs>();
    struct Case {
        const char* method;
        // A call wrapped in a function, because the methods differ in their interfaces and
        // parameters and could not share one member pointer type.
        std::function<void()> call;
        int slot;
    };
    // Numbers run on through inheritance: the base controller ends at 25, so the first methods of
    // the derived one take 26 and 27. Leaving out or swapping one declaration shifts the methods
    // after it, and the calls listed here would then record another number than the one beside
    // them.
    const Case cases[] = {
        {"ICoreWebView2::get_Settings", [&] { view->get_Settings(nullptr); }, 3},
        {"ICoreWebView2::Navigate", [&] { view->Navigate(nullptr); }, 5},
        {"ICoreWebView2::add_NavigationStarting",
         [&] { view->add_NavigationStarting(nullptr, nullptr); }, 7},
        {"ICoreWebView2::add_ScriptDialogOpening",
         [&] { view->add_ScriptDialogOpening(nullptr, nullptr); }, 21},
        {"ICoreWebView2::add_ProcessFailed", [&] { view->add_ProcessFailed(nullptr, nullptr); },
         25},
        {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
         [&] { view->AddScriptToExecuteOnDocumentCreated(nullptr, nullptr); }, 27},
        {"ICoreWebView2::ExecuteScript", [&] { view->ExecuteScript(nullptr, nullptr); }, 29},
        {"ICoreWebView2::add_WebMessageReceived",
         [&] { view->add_WebMessageReceived(nullptr, nullptr); }, 34},
        {"ICoreWebView2::add_NewWindowRequested",
         [&] { view->add_NewWindowRequested(nullptr, nullptr); }, 44},
        {"ICoreWebView2::add_WebResourceRequested",
         [&] { view->add_WebResourceRequested(nullptr, nullptr); }, 55},
        {"ICoreWebView2::AddWebResourceRequestedFilter",
         [&] { view->AddWebResourceRequestedFilter(nullptr, kAllResources); }, 57},
        {"ICoreWebView2::add_WindowCloseRequested",
         [&] { view->add_WindowCloseRequested(nullptr, nullptr); }, 59},
        {"ICoreWebView2Controller::put_IsVisible", [&] { controller->put_IsVisible(TRUE); }, 4},
        {"ICoreWebView2Controller::put_Bounds", [&] { controller->put_Bounds({}); }, 6},
        {"ICoreWebView2Controller::MoveFocus",
         [&] { controller->MoveFocus(MoveFocusReason::kProgrammatic); }, 12},
        {"ICoreWebView2Controller::add_MoveFocusRequested",
         [&] { controller->add_MoveFocusRequested(nullptr, nullptr); }, 13},
        {"ICoreWebView2Controller::NotifyParentWindowPositionChanged",
         [&] { controller->NotifyParentWindowPositionChanged(); }, 23},
        {"ICoreWebView2Controller::Close", [&] { controller->Close(); }, 24},
        {"ICoreWebView2Controller::get_CoreWebView2",
         [&] { controller->get_CoreWebView2(nullptr); }, 25},
        {"ICoreWebView2Controller2::put_DefaultBackgroundColor",
         [&] { controller->put_DefaultBackgroundColor({}); }, 27},
        {"ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled",
         [&] { settings->put_AreDefaultScriptDialogsEnabled(FALSE); }, 8},
        {"ICoreWebView2Settings::put_AreDevToolsEnabled",
         [&] { settings->put_AreDevToolsEnabled(FALSE); }, 12},
        {"ICoreWebView2Settings::put_IsZoomControlEnabled",
         [&] { settings->put_IsZoomControlEnabled(FALSE); }, 18},
        {"ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled",
         [&] { settings->put_IsBuiltInErrorPageEnabled(FALSE); }, 20},
        {"ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled",
         [&] { keys->put_AreBrowserAcceleratorKeysEnabled(FALSE); }, 24},
        {"ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind",
         [&] { failed->get_ProcessFailedKind(nullptr); }, 3},
        {"ICoreWebView2MoveFocusRequestedEventArgs::get_Reason",
         [&] { focus->get_Reason(nullptr); }, 3},
        {"ICoreWebView2MoveFocusRequestedEventArgs::put_Handled", [&] { focus->put_Handled(TRUE); },
         5},
        {"ICoreWebView2Environment::CreateCoreWebView2Controller",
         [&] { environment->CreateCoreWebView2Controller(nullptr, nullptr); }, 3},
        {"ICoreWebView2Environment::CreateWebResourceResponse",
         [&] { environment->CreateWebResourceResponse(nullptr, 0, nullptr, nullptr, nullptr); }, 4},
        {"ICoreWebView2WebResourceRequestedEventArgs::get_Request",
         [&] { resource->get_Request(nullptr); }, 3},
        {"ICoreWebView2WebResourceRequestedEventArgs::put_Response",
         [&] { resource->put_Response(nullptr); }, 5},
        {"ICoreWebView2WebResourceRequestedEventArgs::GetDeferral",
         [&] { resource->GetDeferral(nullptr); }, 6},
        {"ICoreWebView2WebMessageReceivedEventArgs::get_Source",
         [&] { message->get_Source(nullptr); }, 3},
        {"ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString",
         [&] { message->TryGetWebMessageAsString(nullptr); }, 5},
        {"ICoreWebView2NavigationStartingEventArgs::put_Cancel",
         [&] { navigation->put_Cancel(TRUE); }, 8},
        {"ICoreWebView2ScriptDialogOpeningEventArgs::get_Kind", [&] { dialog->get_Kind(nullptr); },
         4},
        {"ICoreWebView2ScriptDialogOpeningEventArgs::Accept", [&] { dialog->Accept(); }, 6},
        {"ICoreWebView2ScriptDialogOpeningEventArgs::GetDeferral",
         [&] { dialog->GetDeferral(nullptr); }, 10},
        {"ICoreWebView2EnvironmentOptions::get_Language", [&] { options->get_Language(nullptr); },
         5},
        {"ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion",
         [&] { options->get_TargetCompatibleBrowserVersion(nullptr); }, 7},
    };
    for (const Case& c : cases) {
        // Reset before each call, so a call that records nothing cannot pass on the number left by
        // the one before.
        g_slot_called = -1;
        c.call();
        EXPECT_EQ(g_slot_called, c.slot) << c.method;
    }
}

// The test's side of the stand-in: one request, played on the window's thread.
using ControlFunction = int (*)(const wchar_t*, const wchar_t*, wchar_t*, int);

// What one request gives back. Which of the two parts carries the meaning depends on the command:
// counts and flags come as the number, lists and addresses as text.
struct Answer {
    int number;
    std::string text;
};

// One stand-in runtime for the whole test program: every window loads the same library, so
// the test and the window see the same stand-in.
const fs::path& standin_runtime() {
    // Built on first use and kept for the life of the program. The temporary folder has to come
    // before the runtime made inside it.
    static test::TempDir dir;
    static fs::path folder = make_runtime(dir.path(), kVersion);
    return folder;
}

class StandIn {
  public:
    StandIn() {
        // Loading the same path again returns the module already in the process, so its state is
        // the one the window sees. The module is not freed here, which keeps the function pointer
        // valid and lets a test ask questions after the window has gone.
        HMODULE module = ::LoadLibraryW(
            (standin_runtime() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").c_str());
        // The step through a plain pointer avoids a direct cast between unrelated function types.
        m_control = reinterpret_cast<ControlFunction>(
            reinterpret_cast<void*>(::GetProcAddress(module, "standin_control")));
    }
    Answer operator()(const wchar_t* command, const std::string& argument = {}) const {
        // Room for 1,048,576 wide characters, 2 MB, which is too much for a usual thread stack. It
        // starts zeroed, so a command that writes no text yields an empty string.
        std::vector<wchar_t> out(1 << 20);
        int number = m_control(command, platform::win::widen(argument).c_str(), out.data(),
                               static_cast<int>(out.size()));
        return {number, platform::win::narrow(out.data())};
    }
    // Asks until the answer satisfies the test, for at most 20 seconds.
    Answer wait(const std::function<bool(const Answer&)>& good, const wchar_t* command,
                const std::string& argument = {}) const {
        // When time runs out the last answer is returned all the same, so the caller has to test
        // it again and cannot take a return as success.
        auto until = std::chrono::steady_clock::now() + 20s;
        // Asked once before any waiting, so a condition already met costs no delay.
        Answer answer = (*this)(command, argument);
        while (!good(answer) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            answer = (*this)(command, argument);
        }
        return answer;
    }
    // The first script the window ran in the page that contains the text, if any.
    std::optional<std::string> script_with(const std::string& text) const {
        // The count is read once. A script added during the search is found by the next call, and
        // that is why waiting for a script repeats the whole search.
        int count = (*this)(L"script_count").number;
        for (int i = 0; i < count; ++i) {
            std::string script = (*this)(L"script", std::to_string(i)).text;
            if (script.find(text) != std::string::npos) return script;
        }
        return std::nullopt;
    }
    std::optional<std::string> wait_for_script(const std::string& text) const {
        // Unlike wait, this reports a timeout plainly: no value means the text was not seen in 20
        // seconds.
        auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto script = script_with(text)) return script;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

  private:
    ControlFunction m_control = nullptr;
};

// Puts the sender's address before a tab and the message after it. The call is itself JSON kept as
// a string inside the outer object, so it is encoded twice. The message has to stay on one line.
std::string page_message(int id, const std::string& call) {
    return "https://tandrel.example/index.html\t" +
           json::one_line(Json{{"id", id}, {"call", call}});
}

// The window program's set-up around the stand-in: the runtime registered, the backend, the
// window. `run` runs the window on this thread while `player` plays the page's and the
// runtime's part on another; what the player found wrong is reported after.
class WindowRun {
  public:
    explicit WindowRun(std::optional<std::string> token = {},
                       std::string service_url = "http://127.0.0.1:9") {
        // Written to the real current user's key, before the window starts and looks for it; the
        // destructor removes it.
        register_runtime(HKEY_CURRENT_USER, standin_runtime());
        auto client = net::http::Client::create();
        EXPECT_TRUE(client);
        // The client has to exist before the state, which is given a reference to it.
        m_client.emplace(std::move(*client));
        app::Settings settings;
        settings.token = std::move(token);
        // The window comes before the state, which is handed the window, and receives the state in
        // turn when it starts.
        m_window = shell::Window::create({});
        m_state = std::make_unique<app::AppState>(*m_client, test::publisher_at(service_url),
                                                  std::move(settings), m_threads, *m_window);
    }
    // Worker threads are stopped before the client they may be using is shut down. The members are
    // still alive here: the state goes first after this body, being declared after the things it
    // was given.
    ~WindowRun() {
        m_threads.stop();
        m_client->shutdown();
        // Reported on the test's own thread, once the player has been joined.
        for (const std::string& failure : m_failures) ADD_FAILURE() << failure;
        ::RegDeleteTreeW(HKEY_CURRENT_USER, shell::webview2::kRuntimeClientStateKey);
    }

    Result<void> start() {
        int argc = 1;
        // An array and not a literal, because the argument list holds pointers to writable
        // characters.
        char program[] = "BraskLauncher";
        char* args[] = {program, nullptr};
        // A separate pointer variable, so that start gets something it could move along, as with
        // the arguments of a real main.
        char** argv = args;
        return m_window->start(*m_state, argc, argv);
    }
    // Returns when the window's loop has ended and the player is done. Something has to close the
    // window, usually the player as its last step, or the loop goes on.
    int run(const std::function<void()>& player) {
        std::thread playing(player);
        int code = m_window->run();
        // Joined before anything the player wrote is read, which is why the failures and the
        // captured variables need no lock.
        playing.join();
        return code;
    }
    // Called by the player: a failed check, reported at the end.
    void check(bool good, const std::string& what) {
        // Recorded instead of asserted: an assertion on the player's thread would leave that
        // function early, before it closes the window, and the loop would not end.
        if (!good) m_failures.push_back(what);
    }
    shell::Window& window() { return *m_window; }
    // Looked up by class name at each call, so it gives null when no such window exists. One
    // window at a time is assumed.
    static HWND handle() { return ::FindWindowW(L"TandrelWindow", nullptr); }
    // Posted and not sent, so the player goes on at once and the close is handled on the window's
    // own thread in its turn.
    static void close() { ::PostMessageW(handle(), WM_CLOSE, 0, 0); }

  private:
    // The order of these members matters: they are destroyed from the last to the first, so the
    // state goes before the window, the threads and the client it was built from.
    std::optional<net::http::Client> m_client;
    Runtime m_threads;
    std::unique_ptr<shell::Window> m_window;
    std::unique_ptr<app::AppState> m_state;
    std::vector<std::string> m_failures;
};

bool started(const Answer& a) {
    return a.number == 1;
}

TEST(WebView2Window, runs_the_page_and_the_command_table_through_the_runtime) {
    // The service: a catalogue picture, and an offline report that never gets its answer.
    std::string logo = test::read_file(fs::path(TANDREL_SOURCE_DIR) / "ui/assets/logo.png");
    // The handler uses the picture by reference, so the picture is declared before the service and
    // outlives it.
    test::TestHttpServer service([&](const test::TestRequest& request) {
        test::TestReply reply;
        if (request.target == "/cover.png") {
            reply.body = logo;
            reply.content_type = "image/png";
        } else {
            // Longer than the 10 seconds allowed for closing at the end, so a window that waited
            // for this answer would fail there.
            reply.head_delay = 20s;
        }
        return reply;
    });
    WindowRun run("session-token", service.base_url());
    auto started_window = run.start();
    ASSERT_TRUE(started_window) << started_window.error();

    StandIn page;
    auto check = [&](bool good, const std::string& what) { run.check(good, what); };
    // Set by the player and read after run has joined it.
    std::chrono::steady_clock::time_point closed_at;
    int code = run.run([&] {
        // The rest depends on a view that exists, so nothing else is asked until the page has
        // started.
        Answer start = page.wait(started, L"started");
        check(start.text == "https://tandrel.example/index.html", "start page: " + start.text);
        // The version the window was written against, not the one installed (120.0.2210.91).
        std::string options = page(L"options").text;
        // The answer joins the options with bars: the language, then the version, and at its end
        // the folder for the view's data.
        check(options.starts_with("it|91.0.864.35|") && options.ends_with("\\Tandrel\\WebView2"),
              "environment options: " + options);
        check(page(L"filters").text == "https://tandrel.example/*\n", "request filter");
        check(page(L"visible").number == 1, "view shown with the window's size");
        // The colour has its top bit set, so it is compared as the negative int that the answer's
        // number holds.
        check(page(L"background").number == static_cast<int>(0xff0b0809), "dark ground");
        for (const wchar_t* off :
             {L"AreDevToolsEnabled", L"AreDefaultScriptDialogsEnabled", L"IsZoomControlEnabled",
              L"IsStatusBarEnabled", L"AreBrowserAcceleratorKeysEnabled"}) {
            check(page(L"setting", platform::win::narrow(off)).number == 0,
                  "setting off: " + platform::win::narrow(off));
        }
        std::string bridge = page(L"document_script").text;
        // Three marks stand for the bridge's tasks: posting messages out, taking events in and
        // handling the context menu.
        check(bridge.find("window.chrome.webview.postMessage") != std::string::npos &&
                  bridge.find("__tandrelEmit") != std::string::npos &&
                  bridge.find("contextmenu") != std::string::npos,
              "bridge script");

        // The page's files, from the executable, with the page's policy.
        struct File {
            std::string address;
            int status;
            std::string type;
        };
        // A query after the page's name must not stop the file from being found. The picture's own
        // address travels percent-encoded in the query, with the port the service was given, so
        // the window has to decode it and fetch the picture.
        const File files[] = {
            {"https://tandrel.example/index.html", 200, "text/html"},
            {"https://tandrel.example/index.html?from=start", 200, "text/html"},
            {"https://tandrel.example/css/app.css", 200, "text/css"},
            {"https://tandrel.example/js/bridge.js", 200, "text/javascript"},
            {"https://tandrel.example/no/such/file.js", 404, ""},
            {"https://tandrel.example/picture?src=" + std::string("http%3A%2F%2F127.0.0.1%3A") +
                 std::to_string(service.port()) + "%2Fcover.png",
             200, "image/png"},
        };
        for (const File& f : files) {
            // The request gives back a number to ask with. Its response may come later, so the
            // status is polled while it is 0.
            std::string id = std::to_string(page(L"request", f.address).number);
            Answer answer =
                page.wait([](const Answer& a) { return a.number != 0; }, L"response", id);
            check(answer.number == f.status,
                  f.address + " status " + std::to_string(answer.number));
            // The missing file is done once its 404 is seen; the headers are checked on successful
            // answers.
            if (f.status != 200) continue;
            check(answer.text.find("Content-Type: " + f.type) != std::string::npos,
                  f.address + " type");
            check(answer.text.find("Content-Security-Policy: " +
                                   std::string(shell::page::kContentSecurityPolicy)) !=
                      std::string::npos,
                  f.address + " policy");
            check(answer.text.find("X-Content-Type-Options: nosniff") != std::string::npos,
                  f.address + " nosniff");
        }

        // Calls from the page's own origin are answered by script; others are never.
        page(L"message", page_message(7, R"({"command":"app_info","args":null})"));
        // The reply script begins with the call's number and whether it succeeded, so this prefix
        // proves both.
        auto reply = page.wait_for_script("window.__tandrelReply(7,true,");
        check(reply && reply->find("version") != std::string::npos, "command answered");
        page(L"message", page_message(8, R"({"command":"no_such_command","args":null})"));
        check(page.wait_for_script("window.__tandrelReply(8,false,").has_value(),
              "unknown command refused");
        std::string foreign = page_message(9, R"({"command":"app_info","args":null})");
        // The address before the tab is exchanged and the message kept, so the origin is the one
        // thing that sets this call apart from those answered.
        foreign.replace(0, foreign.find('\t'), "https://evil.example/index.html");
        page(L"message", foreign);
        // A marker sent after the foreign call. Once it is answered the earlier one has had its
        // turn, so its missing reply can be checked without waiting out a time limit.
        page(L"message", page_message(10, R"({"command":"app_info","args":null})"));
        check(page.wait_for_script("window.__tandrelReply(10,").has_value(), "later call answered");
        check(!page.script_with("window.__tandrelReply(9,"), "foreign origin ignored");

        // An event emitted on another thread reaches the page.
        std::thread([&] { run.window().emit("test_event", Json{{"n", 1}}); }).join();
        // The thread has ended by now, but the script still has to pass through the window's
        // thread, so it is waited for.
        check(page.wait_for_script(R"(window.__tandrelEmit("test_event",{"n":1}))").has_value(),
              "event from a worker");

        // Navigation stays on the page's origin; new windows never open.
        struct Navigation {
            std::string address;
            int cancelled;
        };
        // The second-to-last web addresses guard against loose matching: one merely begins with
        // the page's host name, the other differs from the page's address in its scheme alone.
        const Navigation navigations[] = {
            {"https://tandrel.example/index.html", 0}, {"https://example.com/", 1},
            {"https://tandrel.example.evil.com/", 1},  {"http://tandrel.example/index.html", 1},
            {"file:///C:/windows/win.ini", 1},
        };
        for (const Navigation& n : navigations) {
            check(page(L"navigate", n.address).number == n.cancelled, "navigation " + n.address);
        }
        check(page(L"new_window", "https://example.com/").number == 1, "new window refused");

        // Taken before the close is posted, so the time covers the whole shutdown.
        closed_at = std::chrono::steady_clock::now();
        WindowRun::close();
    });
    auto closing = std::chrono::steady_clock::now() - closed_at;

    EXPECT_EQ(code, 0);
    // The library is still loaded through page, so its record can be read after the window's loop
    // has ended.
    EXPECT_EQ(page(L"closed").number, 1) << "the view is closed with the window";
    // The offline report was sent, and its unanswered request did not hold the window open
    // (it gives up after 2 seconds).
    bool reported = false;
    for (const auto& request : service.requests()) {
        reported |= request.body.find("status=offline") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    // Well above the 2 seconds after which the report gives up and well below the 20 the service
    // takes, so the result shows which of the two was waited for.
    EXPECT_LT(closing, 10s);
}

// The window's own word when the view cannot be brought back, as the player sees it.
struct FailureShown {
    bool shown;
    std::wstring text;
    HWND button;
};
// Searches the window's direct children by class, and the button by its label too. It counts as
// shown only when both exist and are visible, so a panel that is created but hidden does not.
FailureShown failure_shown() {
    HWND window = WindowRun::handle();
    HWND text = ::FindWindowExW(window, nullptr, L"Static", nullptr);
    HWND button =
        ::FindWindowExW(window, nullptr, L"Button", shell::webview2::FailurePanel::kRetryLabel);
    wchar_t words[512] = L"";
    // Reading text from a window of another thread needs that thread to answer, so this is for the
    // player while the loop runs. Longer text would be cut at 511 characters.
    if (text) ::GetWindowTextW(text, words, 512);
    return {text && button && ::IsWindowVisible(text) && ::IsWindowVisible(button), words, button};
}

TEST(WebView2Window, answers_each_kind_of_failed_process_as_advised_and_keeps_the_session) {
    using shell::webview2::ProcessFailedKind;
    WindowRun run;
    auto started_window = run.start();
    ASSERT_TRUE(started_window) << started_window.error();
    StandIn page;
    auto check = [&](bool good, const std::string& what) { run.check(good, what); };
    int code = run.run([&] {
        page.wait(started, L"started");
        // Kept for comparison with the options of the view made after the browser process is lost.
        std::string options = page(L"options").text;
        int environments = page(L"environments").number;
        int views = page(L"views").number;

        // Helper processes come back by themselves; the page's own process brings a reload,
        // at most ViewRecovery::kMostAttempts times close together.
        struct Case {
            const char* what;
            ProcessFailedKind kind;
            int reloads;
        };
        // The order counts: four kinds that must change nothing, then three that reload once each.
        // Together the three use up the attempts allowed close together, which sets up the failure
        // provoked after the loop.
        const Case cases[] = {
            {"GPU process", ProcessFailedKind::kGpuProcessExited, 0},
            {"utility process", ProcessFailedKind::kUtilityProcessExited, 0},
            {"sandbox helper", ProcessFailedKind::kSandboxHelperProcessExited, 0},
            {"unknown process", ProcessFailedKind::kUnknownProcessExited, 0},
            {"page process gone", ProcessFailedKind::kRenderProcessExited, 1},
            {"page process hung", ProcessFailedKind::kRenderProcessUnresponsive, 1},
            {"frame process gone", ProcessFailedKind::kFrameRenderProcessExited, 1},
        };
        // Ties the table to the limit. With another value the loop would no longer end exactly at
        // the last attempt, and the build stops here instead of a later check failing obscurely.
        static_assert(shell::webview2::ViewRecovery::kMostAttempts == 3);
        for (const Case& c : cases) {
            int before = page(L"navigations").number;
            page(L"process_failed", std::to_string(static_cast<int>(c.kind)));
            // Checked without waiting, because the request is played on the window's thread and
            // has been dealt with when it returns.
            check(page(L"navigations").number == before + c.reloads, c.what);
            check(page(L"started").text == "https://tandrel.example/index.html",
                  std::string(c.what) + ": the start page");
            check(!failure_shown().shown && page(L"shown").number == 1,
                  std::string(c.what) + ": the page is shown");
        }
        // A reload must reuse the view at hand, so neither count may have moved.
        check(page(L"environments").number == environments && page(L"views").number == views,
              "the same view all along");

        // Once more: the window says so in its own words, with "Riprova", in place of the view.
        int before = page(L"navigations").number;
        // The fourth failure of the page's process, one more than the three attempts allowed.
        page(L"process_failed",
             std::to_string(static_cast<int>(ProcessFailedKind::kRenderProcessExited)));
        FailureShown failure = failure_shown();
        // A position of 0 means the text begins with these words; what follows them is left open.
        check(failure.shown && failure.text.find(L"Il motore della finestra si e fermato.") == 0,
              "the failure is shown: " + platform::win::narrow(failure.text));
        check(page(L"navigations").number == before, "no reload after the last attempt");
        // The view has to give way, or it would cover the message and the button.
        check(page(L"shown").number == 0, "the view is hidden behind the failure");

        // "Riprova": a new environment and view, on the same folder, the page again.
        int closed = page(L"views_closed").number;
        ::SendMessageW(failure.button, BM_CLICK, 0, 0);
        // Making the view takes several steps on the window's thread, so its count is waited for
        // before the page is asked about.
        page.wait([&](const Answer& a) { return a.number == views + 1; }, L"views");
        check(page.wait(started, L"started").number == 1, "Riprova: the page again");
        check(page(L"environments").number == environments + 1, "Riprova: a new environment");
        // Exactly one more closed view: the old one must neither linger nor be closed twice.
        check(page(L"views_closed").number == closed + 1, "Riprova: the old view closed");
        check(!failure_shown().shown && page(L"visible").number == 1, "Riprova: the page shown");

        // The browser process gone: the view is made again at once, on the same folder with
        // the same options, and the same backend answers the new page.
        page(L"process_failed",
             std::to_string(static_cast<int>(ProcessFailedKind::kBrowserProcessExited)));
        // Counted from the same base as before, so 2 covers the view made by "Riprova" and this
        // one.
        page.wait([&](const Answer& a) { return a.number == views + 2; }, L"views");
        check(page.wait(started, L"started").number == 1, "browser gone: the page again");
        check(page(L"environments").number == environments + 2, "browser gone: a new environment");
        // The whole text is compared with the one taken at the start, so a changed language,
        // version or folder would show.
        check(page(L"options").text == options, "browser gone: the same folder and options");
        check(page(L"views_closed").number == closed + 2, "browser gone: the old view closed");
        check(!failure_shown().shown && page(L"visible").number == 1, "browser gone: shown");
        page(L"message", page_message(1, R"({"command":"app_info","args":null})"));
        // A true reply shows that the state given to the window at its start still serves after
        // two views have been replaced.
        check(page.wait_for_script("window.__tandrelReply(1,true,").has_value(),
              "browser gone: the backend answers the new page");
        WindowRun::close();
    });
    EXPECT_EQ(code, 0);
}

TEST(WebView2Window, keeps_the_keyboard_in_the_view_and_follows_the_window) {
    using shell::webview2::MoveFocusReason;
    WindowRun run;
    auto started_window = run.start();
    ASSERT_TRUE(started_window) << started_window.error();
    StandIn page;
    auto check = [&](bool good, const std::string& what) { run.check(good, what); };
    // Gives the newest focus move from a comma-separated list: "0,0,1" yields "1". With a single
    // entry no comma is found, the position wraps to 0 and the whole text is returned.
    auto last_move = [&] {
        std::string moves = page(L"moves").text;
        return moves.empty() ? std::string() : moves.substr(moves.rfind(',') + 1);
    };
    int code = run.run([&] {
        page.wait(started, L"started");
        HWND window = WindowRun::handle();
        // The list opens with 0, the reason for a move made by the program and not by a Tab key.
        check(page(L"moves").text.starts_with("0"), "the page has the keyboard from the start");

        // Coming back to the window gives the keyboard to the page; leaving it, or a window
        // still minimised, does not.
        struct Activation {
            const char* what;
            UINT message;
            WPARAM wparam;
            bool moves;
        };
        // In an activation message the low half of the parameter tells how the window was
        // activated, and a nonzero high half that it is minimised. The last case therefore says
        // active and minimised at once and must not move the focus.
        const Activation activations[] = {
            {"activated (Alt+Tab)", WM_ACTIVATE, WA_ACTIVE, true},
            {"activated by a click", WM_ACTIVATE, WA_CLICKACTIVE, true},
            {"given the focus", WM_SETFOCUS, 0, true},
            {"deactivated", WM_ACTIVATE, WA_INACTIVE, false},
            {"activated while minimised", WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), false},
        };
        for (const Activation& a : activations) {
            int before = page(L"moves").number;
            ::SendMessageW(window, a.message, a.wparam, 0);
            // The message was sent, not posted, so the window has finished with it and the counts
            // can be compared directly.
            bool moved = page(L"moves").number > before;
            // Where no move is expected, an unchanged count is enough; where one is, it also has
            // to carry the reason 0.
            check(moved == a.moves && (!moved || last_move() == "0"), a.what);
        }

        // Tab past either end of the page: the keyboard goes round to its other end.
        struct TabOut {
            const char* what;
            MoveFocusReason reason;
        };
        const TabOut tabs[] = {{"Tab past the last field", MoveFocusReason::kNext},
                               {"Shift+Tab before the first", MoveFocusReason::kPrevious}};
        for (const TabOut& t : tabs) {
            std::string reason = std::to_string(static_cast<int>(t.reason));
            // The window has to claim the request as handled, or the runtime would be free to move
            // the focus out of the view.
            check(page(L"move_focus_request", reason).number == 1,
                  std::string(t.what) + ": handled");
            // The move that answers the request may come after the request has returned, so it is
            // polled for up to 10 seconds.
            auto until = std::chrono::steady_clock::now() + 10s;
            while (last_move() != reason && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(20ms);
            }
            // The same reason comes back: going on past the last field enters again at the first,
            // and going back past the first enters at the last.
            check(last_move() == reason, std::string(t.what) + ": " + page(L"moves").text);
        }

        // Moved: the view is told (its pop-ups are placed by the window's place).
        int notes = page(L"position_notes").number;
        RECT place;
        ::GetWindowRect(window, &place);
        ::SetWindowPos(window, nullptr, place.left + 40, place.top + 30, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The new place is 40 to the right and 30 down with the size kept, so a notice sent on
        // resizing alone would not satisfy this.
        check(
            page.wait([&](const Answer& a) { return a.number > notes; }, L"position_notes").number >
                notes,
            "a move is told to the view");

        // Minimised, the view is hidden; restored, shown again.
        ::ShowWindow(window, SW_MINIMIZE);
        check(page.wait([](const Answer& a) { return a.number == 0; }, L"shown").number == 0,
              "minimised: the view hidden");
        ::ShowWindow(window, SW_RESTORE);
        // Another question than the one asked when minimised: this one also wants the view to have
        // the window's size again, not merely to be switched on.
        check(page.wait([](const Answer& a) { return a.number == 1; }, L"visible").number == 1,
              "restored: the view shown with the window's size");
        WindowRun::close();
    });
    EXPECT_EQ(code, 0);
}

// Closing the window while the runtime is still starting is no failure; a runtime that fails
// to start says what failed, and "not installed" only when its files are gone.
TEST(WebView2Window, says_not_installed_only_for_a_missing_runtime) {
    struct Case {
        const char* what;
        HRESULT error;  // of the environment
        bool close_before_environment, close_before_view;
        // A part of the text to look for. Null means that no box may appear at all.
        const char* box;  // the message box's text, or none
        int code;
    };
    // A window closed early ends with code 0 and no message, whichever of the two answers it was
    // waiting for. The two failures both end with 1 and differ in their words, so the error code
    // has to be looked at and not just the fact of failing.
    const Case cases[] = {
        {"closed before the environment came", S_OK, true, false, nullptr, 0},
        {"closed before the view came", S_OK, false, true, nullptr, 0},
        {"the runtime fails to start", E_ACCESSDENIED, false, false, "non si e avviato", 1},
        {"the runtime's files are gone", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, false,
         "non e installato", 1},
    };
    StandIn page;
    for (const Case& c : cases) {
        WindowRun run;
        // Has to come before start, which asks for the environment: held back, the answers cannot
        // arrive before the test has put the close in its place.
        page(L"hold");
        if (FAILED(c.error)) {
            // Passed as an unsigned decimal number, as failure codes have the top bit set:
            // E_ACCESSDENIED, 0x80070005, becomes 2147942405.
            page(L"fail_environment", std::to_string(static_cast<unsigned long>(c.error)));
        }
        auto started_window = run.start();
        ASSERT_TRUE(started_window) << c.what << ": " << started_window.error();
        // The runtime's answers wait in the window's queue behind the close, or before it.
        if (c.close_before_environment) WindowRun::close();
        // A close posted above is already in the queue when the answers are let go. One posted
        // below comes after the environment's answer but still ahead of the view.
        page(L"release");
        if (c.close_before_view) WindowRun::close();

        // A message box titled "Tandrel", read and answered, for as long as the window runs.
        std::atomic<bool> done{false};
        // Written by the watcher and read after it is joined, so it needs no lock of its own.
        std::string box;
        // A thread of its own is needed because a message box holds up the window's thread until
        // it is answered. Without someone to press its button, run would not return.
        std::thread watcher([&] {
            while (!done) {
                if (HWND found = ::FindWindowW(L"#32770", L"Tandrel")) {
                    wchar_t text[2048] = L"";
                    ::GetDlgItemTextW(found, 0xFFFF, text, 2048);
                    box = platform::win::narrow(text);
                    ::PostMessageW(found, WM_COMMAND, IDOK, 0);
                    // One box is answered and the watcher is finished, so a second box would be
                    // left standing and hold up the run.
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
        });
        // The player has nothing to do here: either the close is already posted or the failure
        // ends the loop.
        int code = run.run([] {});
        // Ends the watcher in the cases where no box appears; without it the join below would wait
        // for ever.
        done = true;
        watcher.join();
        EXPECT_EQ(code, c.code) << c.what;
        if (!c.box) {
            // An empty text stands for no box seen, so a window that complains on an early close
            // is caught here.
            EXPECT_EQ(box, "") << c.what;
            continue;
        }
        EXPECT_NE(box.find(c.box), std::string::npos) << c.what << ": " << box;
        // Both failures have to give the user the download address, not just the one about a
        // runtime that is not installed.
        EXPECT_NE(box.find("https://go.microsoft.com/fwlink/p/?LinkId=2124703"), std::string::npos)
            << c.what;
    }
}

}  // namespace
