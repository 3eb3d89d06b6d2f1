/*
 * Carries commands from the page to the launcher and events back, as text. page_script() sets up
 * the page's side, whose invoke() makes the messages call() reads and whose __tandrelEmit runs
 * what event_script() writes.
 */
#include "shell/Bridge.h"

#include "app/CommandTable.h"

namespace BraskLauncher::shell::bridge {

void call(app::AppState& state, std::string_view message,
          std::function<void(Result<Json>)> answer) {
    // A malformed message is answered at once, before call() returns; a missing "args" is passed
    // on as null.
    auto parsed = json::parse_strict(message, json::Bom::Forbidden);
    if (!parsed || !parsed->is_object() || !parsed->contains("command") ||
        !(*parsed)["command"].is_string()) {
        answer(fail("Chiamata non valida al launcher."));
        return;
    }
    std::string name = (*parsed)["command"].get<std::string>();
    Json args = parsed->contains("args") ? (*parsed)["args"] : Json(nullptr);
    app::call_command(state, name, std::move(args), std::move(answer));
}

std::string event_script(std::string_view event, const Json& payload) {
    // The name is written as a JSON string, so a quote in it cannot end the JavaScript literal
    // early.
    return "window.__tandrelEmit(" + json::one_line(Json(std::string(event))) + "," +
           json::one_line(payload) + ");";
}

std::string page_script(std::string_view send) {
    constexpr std::string_view kBefore = "(() => {\n  const send = ";
    // Undefined args become null because JSON.stringify would drop the key. A listener that throws
    // does not stop the others. Both window properties are fixed once defined, so a second run in
    // the same page throws.
    constexpr std::string_view kAfter = R"JS(;
  const listeners = new Map();
  const asText = (e) => (e instanceof Error ? e.message : String(e));
  const bridge = {
    invoke(command, args) {
      return send(JSON.stringify({ command, args: args === undefined ? null : args }))
        .then((text) => JSON.parse(text), (error) => { throw asText(error); });
    },
    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(fn);
      return () => listeners.get(event).delete(fn);
    },
  };
  Object.defineProperty(window, 'tandrel', { value: Object.freeze(bridge) });
  Object.defineProperty(window, '__tandrelEmit', {
    value: (event, payload) => {
      for (const fn of listeners.get(event) || []) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
  });
})();)JS";
    std::string script;
    script.reserve(kBefore.size() + send.size() + kAfter.size());
    script.append(kBefore).append(send).append(kAfter);
    return script;
}

}  // namespace BraskLauncher::shell::bridge
