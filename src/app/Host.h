#pragma once

#include <string_view>

#include "core/StrictJson.h"

namespace BraskLauncher {

// What the backend may ask of the front end that hosts it (the window or the command line).
// Both calls may come from any thread.
class Host {
  public:
    virtual ~Host() = default;
    // Delivers a named event with its payload to every listener.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Ends the application with the exit code.
    virtual void request_exit(int code) = 0;
};

}  // namespace BraskLauncher
