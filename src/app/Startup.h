#pragma once

#include <filesystem>

#include "app/AppState.h"

namespace BraskLauncher::app {

// Settles what a self-update left beside the running executable; every failure is ignored.
void remove_update_leftovers_next_to_executable();

// The window is closing: when signed in, send the "offline" report and wait for it at most about
// 2 seconds on the calling thread. Never cancels the close.
void on_close_requested(AppState& state);

}  // namespace BraskLauncher::app
