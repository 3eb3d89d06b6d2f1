#pragma once

#include <exception>
#include <string_view>

namespace BraskLauncher {

// Writes what an unexpected exception said to standard error, so that a report can be traced;
// the player still sees only the operation's own text.
void log_exception(std::string_view where, const std::exception_ptr& error);

// Says on standard error why the launcher chose not to do something the player may expect.
void log_note(std::string_view text);

}  // namespace BraskLauncher
