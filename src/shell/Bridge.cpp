#include "shell/Bridge.h"

#include "app/CommandTable.h"

namespace BraskLauncher::bridge {

void call(AppState& state, std::string_view message, std::function<void(Result<Json>)> answer) {
    auto parsed = json::parse_strict(message, json::Bom::Forbidden);
    if (!parsed || !parsed->is_object() || !parsed->contains("command") ||
        !(*parsed)["command"].is_string()) {
        answer(fail("Chiamata non valida al launcher."));
        return;
    }
    std::string name = (*parsed)["command"].get<std::string>();
    Json args = parsed->contains("args") ? (*parsed)["args"] : Json(nullptr);
    call_command(state, name, std::move(args), std::move(answer));
}

std::string event_script(std::string_view event, const Json& payload) {
    return "window.__tandrelEmit(" + json::one_line(Json(std::string(event))) + "," +
           json::one_line(payload) + ");";
}

}  // namespace BraskLauncher::bridge
