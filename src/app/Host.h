#pragma once

#include <cstdint>
#include <string_view>

#include "core/StrictJson.h"

namespace BraskLauncher::app {

// What the backend may ask of the front end that hosts it (the window or the command line).
// Both calls may come from any thread.
class Host {
  public:
    virtual ~Host() = default;
    // Delivers a named event with its payload to every listener.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // A progress event, with the bytes done of the total behind its percent (zero when unknown)
    // for a front end that shows them.
    virtual void emit_progress(std::string_view event, const Json& payload, uint64_t /*done*/,
                               uint64_t /*total*/) {
        emit(event, payload);
    }
    // Ends the application with the exit code.
    virtual void request_exit(int code) = 0;
};

}  // namespace BraskLauncher::app
