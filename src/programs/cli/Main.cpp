// tandrel-cli: runs one command of the launcher's command table from the command line, on the
// same backend, settings file and install folder as the window.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>

#include "CliHost.h"
#include "RemovePlayerData.h"
#include "app/AppState.h"
#include "app/CommandTable.h"
#include "app/Startup.h"
#include "core/BuildConfig.h"
#include "core/StrictJson.h"
#include "net/HttpClient.h"
#include "platform/Arguments.h"
#include "platform/Interrupt.h"
#include "platform/Terminal.h"

using namespace BraskLauncher;

namespace {

void print_usage(std::ostream& out) {
    out << "tandrel-cli " << config::kVersion
        << "\n"
           "Uso: tandrel-cli COMANDO [ARGOMENTI-JSON | -]\n"
           "Esegue un comando del launcher Tandrel. Con - gli argomenti, un oggetto JSON, si\n"
           "leggono dallo standard input: cosi si danno le password, che sulla riga di comando\n"
           "compaiono nell'elenco dei processi, visibile a ogni utente del computer:\n"
           "  tandrel-cli login - < credenziali.json\n"
           "Gli altri argomenti possono stare sulla riga di comando, per esempio\n"
           "  tandrel-cli install_game '{\"gameId\":\"astro-drift\"}'\n\n"
           "Comandi:\n";
    for (const app::Command& c : app::command_table()) {
        out << "  " << c.name;
        for (auto arg : c.text_args) out << ' ' << arg << "=TESTO";
        out << '\n';
    }
    out << "  " << kRemovePlayerData
        << " [DATI-LOCALI DATI-UTENTE]   (per la disinstallazione: elimina i giochi\n"
           "      installati da Tandrel e i suoi dati; senza argomenti le cartelle dell'utente)\n";
    out << "\nRisultato: una riga JSON su stdout (uscita 0); errore: una riga su stderr (uscita "
           "1);\n"
           "uso errato: uscita 2. Gli eventi arrivano su stderr come 'event NOME JSON'; su un\n"
           "terminale l'avanzamento di installazioni e aggiornamenti e una sola riga.\n"
           "Il servizio si sceglie con TANDREL_BASE_URL.\n";
}

// The arguments given as "-": the standard input, of a size an argument object can have.
std::optional<std::string> read_standard_input() {
    constexpr size_t kLimit = 1 << 20;
    std::string text;
    char block[4096];
    while (std::cin.read(block, sizeof block) || std::cin.gcount() > 0) {
        text.append(block, static_cast<size_t>(std::cin.gcount()));
        if (text.size() > kLimit) return std::nullopt;
    }
    return text;
}

// Whether the arguments carry a password (login, register, change_password).
bool holds_password(const Json& args) {
    for (const char* key : {"password", "oldPassword", "newPassword"}) {
        if (args.contains(key)) return true;
    }
    return false;
}

int usage_error(const std::string& why) {
    std::cerr << "tandrel-cli: " << why << "\n\n";
    print_usage(std::cerr);
    return 2;
}

int run(const std::vector<std::string>& arguments, platform::Utf8Console& console) {
    // A self-update of this program cut short leaves its previous copy beside it.
    app::remove_update_leftovers_next_to_executable();
    if (arguments.size() < 2) return usage_error("manca il comando");
    const std::string& name = arguments[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_usage(std::cout);
        return 0;
    }
    if (name == kRemovePlayerData) return run_remove_player_data(arguments);
    if (arguments.size() > 3) return usage_error("troppi argomenti");
    const app::Command* command = app::find_command(name);
    if (!command) return usage_error("comando sconosciuto: " + name);

    Json args = nullptr;
    if (arguments.size() == 3) {
        std::optional<std::string> text = arguments[2];
        if (*text == "-") text = read_standard_input();
        if (!text) return usage_error("argomenti troppo lunghi sullo standard input");
        // A final line break is how a file or a pipe usually ends.
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
        auto parsed = json::parse_strict(*text, json::Bom::Forbidden);
        if (!parsed || !parsed->is_object())
            return usage_error("gli argomenti devono essere un oggetto JSON");
        args = std::move(*parsed);
    }
    if (arguments.size() == 3 && arguments[2] != "-" && holds_password(args)) {
        std::cerr << "tandrel-cli: attenzione: una password sulla riga di comando e visibile a "
                     "ogni utente del computer; passa gli argomenti con - sullo standard input.\n";
    }
    if (auto refusal = app::check_arguments(*command, args)) {
        std::cerr << *refusal << std::endl;
        return 1;
    }

    // Ctrl+C or SIGTERM stops a running install or repair as the page's "Pausa" does: it ends
    // with its own text and status 1, keeping what was downloaded. The watch comes before every
    // other thread, which then leave the interrupts to it; one that comes before the install
    // claims its game stops it all the same.
    std::mutex stop_mutex;
    games::GameGuard* stop_target = nullptr;
    bool interrupted = false;
    platform::InterruptWatch interrupts([&] {
        std::lock_guard lock(stop_mutex);
        interrupted = true;
        if (stop_target) stop_target->stop_all();
    });

    auto client = net::http::Client::create();
    if (!client) {
        std::cerr << client.error() << std::endl;
        return 1;
    }
    CliHost host;
    Runtime runtime;
    app::AppState state(*client, service::Publisher::of_this_program(), app::load_settings(),
                        runtime, host);

    {
        std::lock_guard lock(stop_mutex);
        stop_target = &state.busy_games;
        if (interrupted) state.busy_games.stop_all();
    }
    // The guard goes with the state: the watch must not reach it afterwards.
    struct Unwatch {
        std::mutex& mutex;
        games::GameGuard*& target;
        ~Unwatch() {
            std::lock_guard lock(mutex);
            target = nullptr;
        }
    } unwatch{stop_mutex, stop_target};
    std::promise<Result<Json>> answer;
    app::dispatch(state, *command, std::move(args),
                  [&](Result<Json> result) { answer.set_value(std::move(result)); });
    Result<Json> result = answer.get_future().get();
    host.finish();
    if (result) {
        std::cout << json::one_line(*result) << std::endl;
    } else {
        std::cerr << result.error() << std::endl;
    }
    if (auto code = host.exit_requested()) {
        std::cout.flush();
        std::cerr.flush();
        console.restore();
        std::_Exit(*code);
    }
    // Tasks the command started (a game's watch, for example) keep the process alive until they
    // end.
    runtime.wait_idle();
    runtime.stop();
    client->shutdown();
    return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::Utf8Console console;
    try {
        return run(platform::utf8_arguments(argc, argv), console);
    } catch (const std::exception& e) {  // out of memory, for one
        std::cerr << "tandrel-cli: " << e.what() << std::endl;
        return 1;
    }
}
