#include "core/Diagnostics.h"

#include <cstdio>
#include <string>

namespace BraskLauncher {

namespace {

// One whole line in one write: lines from several threads never interleave, and no stream
// state is shared between threads.
void write_line(std::string_view what, std::string_view detail = {}) {
    std::string line = "tandrel: ";
    line += what;
    if (!detail.empty()) (line += ": ") += detail;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void log_exception(std::string_view where, const std::exception_ptr& error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        write_line(where, e.what());
    } catch (...) {
        write_line(where, "unknown exception");
    }
}

void log_note(std::string_view text) {
    write_line(text);
}

}  // namespace BraskLauncher
