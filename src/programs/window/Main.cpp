// BraskLauncher: the Tandrel window program.

#include <cstring>

#include "app/AppState.h"
#include "app/Startup.h"
#include "net/HttpClient.h"
#include "platform/Alert.h"
#include "shell/Window.h"

using namespace BraskLauncher;

namespace {

int fatal(const std::string& text) {
    platform::show_fatal_error(text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    shell::Window::Options options;
    // Starts at 1, past the program's own name; arguments other than --automation are ignored
    // here, and window->start gets the whole list.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }

    app::remove_update_leftovers_next_to_executable();
    auto client = net::http::Client::create();
    if (!client) return fatal(client.error());
    app::Settings settings = app::load_settings();

    Runtime runtime;
    auto window = shell::Window::create(options);
    // Declared last, so it is destroyed first, while the window, runtime and client it was given
    // still exist.
    app::AppState state(*client, service::Publisher::of_this_program(), std::move(settings),
                        runtime, *window);
    if (auto started = window->start(state, argc, argv); !started) return fatal(started.error());
    // Kept in a variable because the runtime and the client are shut down before the code is
    // returned.
    int code = window->run();

    // Tasks still running (a game's watch) end with the process; games themselves keep running.
    runtime.stop();
    client->shutdown();
    return code;
}
