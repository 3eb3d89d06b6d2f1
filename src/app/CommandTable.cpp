/*
 * Turns a command name and its JSON arguments into one answer for the page. call_command finds the
 * entry in a fixed table, check_arguments compares the arguments with the keys that entry lists,
 * and dispatch runs the handler on the calling thread or as a task on the runtime. Refusals and
 * handler exceptions reach the page as error texts through the same reply.
 */
#include "app/CommandTable.h"

#include <exception>

#include "app/commands/AccountCommands.h"
#include "app/commands/DesktopCommands.h"
#include "app/commands/GameCommands.h"
#include "app/commands/UpdateCommands.h"
#include "core/Diagnostics.h"

namespace BraskLauncher::app {
namespace {

constexpr std::string_view kInternalError = "Errore interno del launcher.";

// Sets the handler that fits the thread and leaves the other null; dispatch picks the pointer by
// runs_on without a null check, so the two must agree.
Command on_main(std::string_view name, std::vector<std::string_view> args, SyncHandler handler) {
    return {name, std::move(args), RunsOn::MainThread, handler, nullptr};
}

Command on_runtime(std::string_view name, std::vector<std::string_view> args,
                   AsyncHandler handler) {
    return {name, std::move(args), RunsOn::Runtime, nullptr, handler};
}

const std::vector<Command>& table() {
    // Built once, on the first call, and kept until the process ends, so pointers from
    // find_command stay valid. Keys listed here must be texts: set_download_limit lists none, so
    // the fields of its object reach the handler unchecked.
    static const std::vector<Command> all = {
        on_runtime("login", {"username", "password"}, commands::login),
        on_runtime("register", {"username", "password", "email"}, commands::register_account),
        on_runtime("logout", {}, commands::logout),
        on_runtime("change_password", {"oldPassword", "newPassword"}, commands::change_password),
        on_runtime("session", {}, commands::session),
        on_runtime("online_players", {}, commands::online_players),
        on_runtime("playtime", {"gameId"}, commands::playtime),
        on_runtime("get_games", {}, commands::get_games),
        on_runtime("game_status", {"gameId"}, commands::game_status),
        on_runtime("install_game", {"gameId"}, commands::install_game),
        on_runtime("repair_game", {"gameId"}, commands::repair_game),
        on_runtime("install_plan", {"gameId"}, commands::install_plan),
        on_runtime("offline_games", {}, commands::offline_games),
        on_runtime("uninstall_game", {"gameId"}, commands::uninstall_game),
        on_runtime("launch_game", {"gameId"}, commands::launch_game),
        on_runtime("check_launcher_update", {}, commands::check_launcher_update),
        on_runtime("apply_launcher_update", {}, commands::apply_launcher_update),
        on_main("cancel_install", {"gameId"}, commands::cancel_install),
        on_main("app_info", {}, commands::app_info),
        on_main("set_install_dir", {"path"}, commands::set_install_dir),
        on_main("set_download_limit", {}, commands::set_download_limit),
        on_main("open_install_dir", {}, commands::open_install_dir),
        on_main("open_url", {"url"}, commands::open_url),
    };
    return all;
}

}  // namespace

std::span<const Command> command_table() {
    return table();
}

const Command* find_command(std::string_view name) {
    for (const Command& c : table()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

std::optional<std::string> check_arguments(const Command& command, const Json& args) {
    if (args.is_null() && command.text_args.empty()) return std::nullopt;
    // An array such as [] is refused even when the command lists no keys; only null may replace
    // the object.
    if (!args.is_object()) {
        return "Argomenti non validi per " + std::string(command.name) + ": serve un oggetto JSON.";
    }
    // The first bad key in table order decides the message: {"username": 5} for login is refused
    // for the type of username, before the missing password is noticed. Empty texts and extra keys
    // pass.
    for (std::string_view key : command.text_args) {
        auto it = args.find(key);
        if (it == args.end()) return "Argomento mancante: " + std::string(key) + ".";
        if (!it->is_string()) {
            return "Argomento non valido: " + std::string(key) + " deve essere un testo.";
        }
    }
    return std::nullopt;
}

void dispatch(AppState& state, const Command& command, Json args, Reply reply) {
    if (command.runs_on == RunsOn::MainThread) {
        // Starts as the internal error, so a handler that throws leaves this answer in place.
        Result<Json> result = fail(std::string(kInternalError));
        try {
            result = command.sync(state, args);
        } catch (...) {
            log_exception(command.name, std::current_exception());
        }
        // Stays outside the try, so an exception from the reply is not taken for the handler's.
        reply(std::move(result));
        return;
    }
    // The task may finish after this function returns, so it takes over args, and the callback
    // owns the reply and its own view of the name.
    state.runtime.spawn(command.async(state, std::move(args)),
                        [reply = std::move(reply), name = command.name](
                            const std::exception_ptr& error, Result<Json> result) {
                            log_exception(name, error);
                            reply(error ? fail(std::string(kInternalError)) : std::move(result));
                        });
}

void call_command(AppState& state, std::string_view name, Json args, Reply reply) {
    const Command* command = find_command(name);
    if (!command) {
        reply(fail("Comando sconosciuto: " + std::string(name) + "."));
        return;
    }
    if (auto refusal = check_arguments(*command, args)) {
        reply(fail(std::move(*refusal)));
        return;
    }
    dispatch(state, *command, std::move(args), std::move(reply));
}

}  // namespace BraskLauncher::app
