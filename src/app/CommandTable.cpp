#include "app/CommandTable.h"

#include <exception>

#include "app/commands/AccountCommands.h"
#include "app/commands/DesktopCommands.h"
#include "app/commands/GameCommands.h"
#include "app/commands/UpdateCommands.h"
#include "core/Diagnostics.h"

namespace BraskLauncher {
namespace {

constexpr std::string_view kInternalError = "Errore interno del launcher.";

Command on_main(std::string_view name, std::vector<std::string_view> args, SyncHandler handler) {
    return {name, std::move(args), RunsOn::MainThread, handler, nullptr};
}

Command on_runtime(std::string_view name, std::vector<std::string_view> args,
                   AsyncHandler handler) {
    return {name, std::move(args), RunsOn::Runtime, nullptr, handler};
}

const std::vector<Command>& table() {
    static const std::vector<Command> commands = {
        on_runtime("login", {"username", "password"}, login),
        on_runtime("register", {"username", "password", "email"}, register_account),
        on_runtime("logout", {}, logout),
        on_runtime("change_password", {"oldPassword", "newPassword"}, change_password),
        on_runtime("session", {}, session),
        on_runtime("online_players", {}, online_players),
        on_runtime("playtime", {"gameId"}, playtime),
        on_runtime("get_games", {}, get_games),
        on_runtime("game_status", {"gameId"}, game_status),
        on_runtime("install_game", {"gameId"}, install_game),
        on_runtime("repair_game", {"gameId"}, repair_game),
        on_runtime("uninstall_game", {"gameId"}, uninstall_game),
        on_runtime("launch_game", {"gameId"}, launch_game),
        on_runtime("check_launcher_update", {}, check_launcher_update),
        on_runtime("apply_launcher_update", {}, apply_launcher_update),
        on_main("app_info", {}, app_info),
        on_main("set_install_dir", {"path"}, set_install_dir),
        on_main("open_install_dir", {}, open_install_dir),
        on_main("open_url", {"url"}, open_url),
    };
    return commands;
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
    if (!args.is_object()) {
        return "Argomenti non validi per " + std::string(command.name) + ": serve un oggetto JSON.";
    }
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
        Result<Json> result = fail(std::string(kInternalError));
        try {
            result = command.sync(state, args);
        } catch (...) {
            log_exception(command.name, std::current_exception());
        }
        reply(std::move(result));
        return;
    }
    state.runtime.spawn(command.async(state, std::move(args)),
                        [reply = std::move(reply), name = command.name](std::exception_ptr error,
                                                                        Result<Json> result) {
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

}  // namespace BraskLauncher
