#pragma once

#include <memory>
#include <string>

#include "app/AppState.h"
#include "app/Host.h"
#include "core/Result.h"

namespace BraskLauncher {

// The launcher's one window: a WebKitGTK view showing the page carried inside the executable,
// the command bridge between the page and the command table, and the backend's events.
// Only the GTK thread touches GTK and WebKit; everything else posts to it.
class Window final : public Host {
  public:
    struct Options {
        // Lets WebKitWebDriver drive the window (end-to-end tests); never on by default.
        bool automation = false;
    };

    explicit Window(Options options);
    ~Window() override;

    // Initialises GTK and opens the window on the start page; fails with the fatal start-up text.
    Result<void> start(AppState& state, int& argc, char**& argv);

    // Runs the event loop until the window has closed; gives the exit code.
    int run();

    void emit(std::string_view event, const Json& payload) override;
    void request_exit(int code) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace BraskLauncher
