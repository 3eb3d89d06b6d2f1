#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppState.h"
#include "core/Result.h"
#include "core/StrictJson.h"

namespace BraskLauncher::app {

enum class RunsOn { MainThread, Runtime };

using SyncHandler = Result<Json> (*)(AppState&, const Json& args);
using AsyncHandler = Task<Result<Json>> (*)(AppState&, Json args);

// One command the page may call. Every argument is a JSON text.
struct Command {
    std::string_view name;
    std::vector<std::string_view> text_args;
    RunsOn runs_on;
    SyncHandler sync = nullptr;
    AsyncHandler async = nullptr;
};

std::span<const Command> command_table();

const Command* find_command(std::string_view name);

// The bridge's own refusal of the arguments, checked before the command runs; nullopt when they
// are fine. A command without arguments may be called with no object at all.
std::optional<std::string> check_arguments(const Command& command, const Json& args);

using Reply = std::function<void(Result<Json>)>;

// Runs a command and always answers exactly once: at once on the calling thread for the
// main-thread commands, later on a worker for the others.
void dispatch(AppState& state, const Command& command, Json args, Reply reply);

// Looks the command up, checks its arguments and dispatches it; unknown names get an answer too.
void call_command(AppState& state, std::string_view name, Json args, Reply reply);

}  // namespace BraskLauncher::app
