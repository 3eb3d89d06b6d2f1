#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher::shell::bridge {

// The command bridge as every web engine carries it. A call from the page is one JSON text,
// {"command": NAME, "args": ARGS}; its answer is the command's result as JSON text, or an error
// text. Events reach the page as a script calling window.__tandrelEmit(EVENT, PAYLOAD).
// Texts, not engine objects, cross in both directions: objects lose their key order on the way.

// The page address the window opens, served from the files carried in the executable.
inline constexpr std::string_view kScheme = "tandrel";
inline constexpr std::string_view kStartPage = "tandrel://app/index.html";

// Runs one call from the page; `answer` may come later and on any thread.
void call(app::AppState& state, std::string_view message, std::function<void(Result<Json>)> answer);

// The script that delivers an event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

// The page side of the bridge, run before the page's own scripts: window.tandrel.invoke(command,
// args) and window.tandrel.listen(event, fn), and the window.__tandrelEmit that event scripts
// call. `send` is a JavaScript expression for the engine's way of carrying one call: a function
// from the call's text to a promise of the answer's text, rejected with the error text.
std::string page_script(std::string_view send);

}  // namespace BraskLauncher::shell::bridge
