// The calls between the page and the backend: the page posts each call to the window, the
// answers and the backend's events go back to it by script.

#include "shell/Bridge.h"
#include "shell/windows/WebView2Window.h"

namespace BraskLauncher::shell::webview2 {
namespace {

using platform::win::widen;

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

}  // namespace

// Every document of the view gets the page's side of the calls (shell/Bridge.h).
void WebView2Window::add_page_script() {
    m_view->AddScriptToExecuteOnDocumentCreated(widen(bridge::page_script(kSendCall)).c_str(),
                                                nullptr);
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

void WebView2Window::run_script(const std::string& script) const {
    if (m_view && !m_closing) m_view->ExecuteScript(widen(script).c_str(), nullptr);
}

void WebView2Window::emit(std::string_view event, const Json& payload) {
    post([this, script = bridge::event_script(event, payload)] { run_script(script); });
}

}  // namespace BraskLauncher::shell::webview2
