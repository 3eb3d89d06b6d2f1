/*
 * Runs the launcher's Linux window: start() initialises GTK and builds the web context, script
 * bridge, view and window, then run() blocks in the GTK loop until the window is destroyed.
 * Requests under the page's scheme are answered from the built-in files or the picture store.
 * Command messages go to the bridge, and its answers settle the page's promises. Results and
 * events that may come from other threads are posted to the GTK thread. Signal handlers and posted
 * events hold the Impl as a raw pointer, so it must outlive them.
 */
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>

#include "app/Startup.h"
#include "core/BuildConfig.h"
#include "shell/Bridge.h"
#include "shell/PageFiles.h"
#include "shell/Pictures.h"
#include "shell/Window.h"
#include "shell/gtk/PageDialogs.h"
#include "shell/gtk/Theme.h"
#include "shell/gtk/ViewSettings.h"

namespace BraskLauncher::shell {
namespace {

// data() goes to C functions as a null-terminated string, so both bridge constants must end in a
// null, as views of whole literals do.
constexpr const char* kScheme = bridge::kScheme.data();
constexpr const char* kStartPage = bridge::kStartPage.data();
// The same name is written out in kSendCall and in the signal detail in start(); the three must
// agree or the page's calls reach no handler.
constexpr const char* kHandlerName = "tandrel";
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;

// How a call reaches the backend in WebKit: its message handler answers with a promise.
constexpr const char* kSendCall =
    "(text) => window.webkit.messageHandlers.tandrel.postMessage(text)";

// Runs a function on the GTK thread.
void on_gtk_thread(std::function<void()> fn) {
    // The function is moved to the heap because it may run after the caller has returned; the last
    // callback frees it. If the calling thread already owns the main context, GLib runs it at once
    // instead of queueing it, so callers must cope with it finishing before this returns.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The Linux window: one WebKitGTK view in a GTK window. Only the GTK thread touches GTK and
// WebKit; everything else posts to it.
class WebKitWindow final : public Window {
  public:
    explicit WebKitWindow(Options options);
    ~WebKitWindow() override;

    Result<void> start(app::AppState& state, int& argc, char**& argv) override;
    int run() override;
    void emit(std::string_view event, const Json& payload) override;
    void request_exit(int code) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace

struct WebKitWindow::Impl {
    Options options;
    app::AppState* state = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    // Atomic because request_exit() stores it on the caller's thread while run() reads it on the
    // GTK thread.
    std::atomic<int> exit_code{0};
    // Used on the GTK thread only and set before the window is destroyed. It stops a second
    // close() and keeps later events away from the view.
    bool closing = false;
    page::PictureStore pictures;

    // Answers a page request with bytes the response keeps alive.
    static void respond(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view mime) {
        // The stream keeps its own reference to `bytes` and the response keeps one to the stream,
        // so the references held here and by the caller can be dropped once the request is
        // finished.
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        // A string_view need not end in a null, so the type is copied before it reaches the C
        // calls; the policy below is copied for the same reason.
        std::string type(mime);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        std::string policy(page::kContentSecurityPolicy);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
        // Holds the engine to the declared type instead of letting it guess one from the bytes.
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        // The response takes ownership of the headers, so they are not freed here.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    static void not_found(WebKitURISchemeRequest* request) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

    // A catalogue picture, downloaded and checked by the launcher; answered when it is known.
    void serve_picture(WebKitURISchemeRequest* request) {
        auto source = page::picture_source(webkit_uri_scheme_request_get_uri(request));
        if (!source) return not_found(request);
        // The request is finished after this handler has returned, so it is held until the posted
        // function below releases it.
        g_object_ref(request);
        // `done` runs right here for a cached picture and on a worker after a download; going
        // through on_gtk_thread() suits both.
        pictures.load(
            *state, std::move(*source), [request](Result<service::picture::Picture> result) {
                on_gtk_thread([request, result = std::move(result)]() mutable {
                    if (result) {
                        // The picture is handed over without a copy: the GBytes points into this
                        // string and deletes it with its last reference. Only `bytes` is moved
                        // out, so `mime_type` can still be read below.
                        auto* owned = new std::string(std::move(result->bytes));
                        GBytes* bytes = g_bytes_new_with_free_func(
                            owned->data(), owned->size(),
                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
                        respond(request, bytes, result->mime_type);
                        g_bytes_unref(bytes);
                    } else {
                        not_found(request);
                    }
                    g_object_unref(request);
                });
            });
    }

    static void serve_page_file(WebKitURISchemeRequest* request, gpointer user_data) {
        std::string_view path = webkit_uri_scheme_request_get_path(request);
        if (path == page::kPicturePath) {
            return static_cast<Impl*>(user_data)->serve_picture(request);
        }
        auto file = page::find_page_file(path);
        if (!file) return not_found(request);
        // g_bytes_new_static() neither copies nor frees, so the file's bytes must stay in place
        // for as long as WebKit may read them.
        GBytes* bytes = g_bytes_new_static(file->bytes.data(), file->bytes.size());
        respond(request, bytes, file->mime_type);
        g_bytes_unref(bytes);
    }

    // One command call from the page. The reply is kept until the command answers, which for
    // most commands happens later on a worker; the answer is marshalled back to this thread.
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer user_data) {
        auto* self = static_cast<Impl*>(user_data);
        // The context and the reply are both used after this handler returns. The posted answer
        // drops the two references, so `answer` must be called exactly once: a second call would
        // release them again, and no call would leave the page's promise pending.
        JSCContext* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
        webkit_script_message_reply_ref(reply);
        auto answer = [js, reply](Result<Json> result) {
            on_gtk_thread([js, reply, result = std::move(result)] {
                // A result resolves the page's promise with JSON text, which the page's side has
                // to parse; a failure rejects it with the error text.
                if (result) {
                    JSCValue* text = jsc_value_new_string(js, json::one_line(*result).c_str());
                    webkit_script_message_reply_return_value(reply, text);
                    g_object_unref(text);
                } else {
                    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
                }
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        };

        std::string message;
        // A value that is not a string goes on as an empty message, so the call still reaches the
        // bridge together with its means of replying.
        if (jsc_value_is_string(value)) {
            char* raw = jsc_value_to_string(value);
            message = raw;
            g_free(raw);
        }
        bridge::call(*self->state, message, std::move(answer));
        // TRUE tells WebKit that the reply is taken care of, now or later, through the reference
        // kept above.
        return TRUE;
    }

    // The close request of the window, or WebDriver ending its session.
    void close() {
        // Both the window's delete event and the view's "close" signal lead here. The flag lets
        // on_close_requested() run at most once, and not at all after request_exit() has set it.
        if (closing) return;
        closing = true;
        // The application hears of the close while the window still exists. Destroying the window
        // then ends gtk_main() through the "destroy" handler connected in start().
        app::on_close_requested(*state);
        gtk_widget_destroy(window);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user_data) {
        static_cast<Impl*>(user_data)->close();
        return TRUE;  // the window is destroyed by close() itself
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        // The page never navigates away from itself; web addresses open through open_url.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!g_str_has_prefix(uri, "tandrel://")) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // FALSE leaves the decision to WebKit's default, for the page's own addresses and for the
        // remaining kinds, such as responses.
        return FALSE;
    }

    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user_data) {
        // WebDriver gets the view that start() already made, not a new one, so a test drives the
        // page in the real window.
        return static_cast<Impl*>(user_data)->view;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer user_data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, config::kProductName);
        webkit_application_info_set_version(info, 2, 0, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view),
                         user_data);
    }
};

WebKitWindow::WebKitWindow(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = options;
}

WebKitWindow::~WebKitWindow() = default;

Result<void> WebKitWindow::start(app::AppState& state, int& argc, char**& argv) {
    Impl& m = *m_impl;
    m.state = &state;
    // Comes before GTK starts, because GDK takes the window's application id or class from the
    // program name.
    g_set_prgname(config::kAppId);
    // Without a display gtk_init() would end the process; this variant returns FALSE, so the
    // caller gets an error text.
    if (!gtk_init_check(&argc, &argv)) return fail("errore nell'avvio di Tandrel");
    install_theme();

    m.context = make_web_context();
    if (!m.context) return fail("errore nell'avvio di Tandrel");
    if (m.options.automation) {
        webkit_web_context_set_automation_allowed(m.context, TRUE);
        g_signal_connect(m.context, "automation-started", G_CALLBACK(Impl::on_automation_started),
                         &m);
    }
    // Has to be in place before the start page is loaded, since that page is itself served through
    // this scheme.
    webkit_web_context_register_uri_scheme(m.context, kScheme, Impl::serve_page_file, &m, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(m.context), kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                           nullptr);
    // The detail after "::" is the handler name. No view exists yet, so no message can arrive
    // before this is connected.
    g_signal_connect(content, "script-message-with-reply-received::tandrel",
                     G_CALLBACK(Impl::on_message), &m);
    // Injected at document start, so the bridge is there before the page's own scripts run, and in
    // the top frame only.
    WebKitUserScript* bridge = webkit_user_script_new(
        bridge::page_script(kSendCall).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);

    // These three properties can be given only at construction, hence g_object_new(). Without the
    // automation flag WebKit would not accept this view in on_automation_create_view().
    m.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m.context, "user-content-manager",
                     content, "is-controlled-by-automation", m.options.automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m.view);
    apply_view_settings(settings);
    // Only the variable's presence counts: set to "0" or to nothing, it still turns the tools on.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("TANDREL_DEVTOOLS") != nullptr);
    webkit_web_view_set_background_color(m.view, &kGroundColour);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, g_getenv("TANDREL_DEVTOOLS") != nullptr);
    g_signal_connect(m.view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), &m);
    // A crashed page process would leave a blank window: load the page again.
    g_signal_connect(m.view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason,
                                    gpointer) { webkit_web_view_load_uri(view, kStartPage); }),
                     nullptr);
    // Connected swapped so that the Impl arrives as the first argument, the only one this lambda
    // takes.
    g_signal_connect_swapped(m.view, "close", G_CALLBACK(+[](Impl* impl) { impl->close(); }), &m);
    // `impl->window` is read when a dialog opens, not now: the window is created further down.
    g_signal_connect(m.view, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, Impl* impl) {
                         return answer_script_dialog(view, dialog, GTK_WINDOW(impl->window));
                     }),
                     &m);
    g_signal_connect(m.view, "context-menu", G_CALLBACK(shape_context_menu), nullptr);

    m.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m.window), config::kProductName);
    gtk_style_context_add_class(gtk_widget_get_style_context(m.window), kMainWindowClass);
    gtk_window_set_default_size(GTK_WINDOW(m.window), 1280, 760);
    gtk_window_set_position(GTK_WINDOW(m.window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(m.window), TRUE);
    // The smallest size the page is laid out for, held by the window itself: no window
    // manager is needed to keep it.
    gtk_widget_set_size_request(GTK_WIDGET(m.view), kMinimumWidth, kMinimumHeight);
    // The view starts with a floating reference, which the container takes over. The window thus
    // owns the view, and `m.view` must not be used after the window is destroyed.
    gtk_container_add(GTK_CONTAINER(m.window), GTK_WIDGET(m.view));
    g_signal_connect(m.window, "delete-event", G_CALLBACK(Impl::on_delete), &m);
    // This is what ends run(), whichever of close() and request_exit() destroyed the window.
    g_signal_connect(m.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(m.view, kStartPage);
    gtk_widget_show_all(m.window);
    gtk_window_present(GTK_WINDOW(m.window));
    return {};
}

int WebKitWindow::run() {
    gtk_main();
    // Stays 0 when the user closes the window, unless request_exit() has stored another code.
    return m_impl->exit_code.load();
}

void WebKitWindow::emit(std::string_view event, const Json& payload) {
    // The script text is built on the caller's thread, so `payload` need not outlive this call;
    // only the finished string is posted.
    std::string script = bridge::event_script(event, payload);
    on_gtk_thread([impl = m_impl.get(), script = std::move(script)] {
        // `view` is null before start() but is not cleared when the window goes, so `closing` is
        // what stops late events.
        if (!impl->view || impl->closing) return;
        webkit_web_view_evaluate_javascript(impl->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

void WebKitWindow::request_exit(int code) {
    // Stored before the post, so the code is in place when the window's destruction ends the loop
    // and run() reads it.
    m_impl->exit_code.store(code);
    on_gtk_thread([impl = m_impl.get()] {
        // Sets the flag directly instead of calling close(), so on_close_requested() is not run
        // for an exit requested this way. Before start() has made a window there is nothing to
        // destroy.
        impl->closing = true;
        if (impl->window) gtk_widget_destroy(impl->window);
    });
}

std::unique_ptr<Window> Window::create(Options options) {
    return std::make_unique<WebKitWindow>(options);
}

}  // namespace BraskLauncher::shell
