#pragma once

#include <memory>

#include "app/AppState.h"
#include "app/Host.h"
#include "core/Result.h"

namespace BraskLauncher::shell {

// The launcher's one window: a web view showing the page carried inside the executable, joined
// to the command table by the bridge (shell/Bridge.h), and the backend's events delivered to the
// page. Each system has its own: GTK with WebKitGTK (shell/gtk), WebView2 on Windows (designed in
// shell/windows/WebView2.md). The events may be emitted from any thread.
class Window : public app::Host {
  public:
    struct Options {
        // Lets a WebDriver drive the window (end-to-end tests); never on by default.
        bool automation = false;
    };

    // The system's window.
    static std::unique_ptr<Window> create(Options options);

    // Opens the window on the start page; fails with the fatal start-up text.
    virtual Result<void> start(app::AppState& state, int& argc, char**& argv) = 0;

    // Runs the event loop until the window has closed; gives the exit code.
    virtual int run() = 0;
};

}  // namespace BraskLauncher::shell
