/*
 * Writes events to stderr as raw lines or, on a terminal, draws progress as one line. A single
 * mutex covers both, so events from different threads do not mix.
 */
#include "CliHost.h"

#include <iostream>

namespace BraskLauncher {

void CliHost::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(m_mutex);
    m_line.end();
    std::cerr << "event " << event << ' ' << json::one_line(payload) << std::endl;
}

void CliHost::emit_progress(std::string_view event, const Json& payload, uint64_t done,
                            uint64_t total) {
    // Must come before the lock below: emit() takes the same mutex, which is not recursive.
    if (!m_terminal) return emit(event, payload);
    auto text = [&](const char* key) {
        auto it = payload.find(key);
        return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // A key that is missing or not a number counts as 0, so an incomplete payload still gives a
    // line.
    auto number = [&](const char* key) {
        auto it = payload.find(key);
        return it != payload.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    std::string label = event == "install-progress" ? text("gameId") : "Tandrel";
    std::string message = text("message");
    std::string line = progress_text({.label = label,
                                      .percent = number("percent"),
                                      .done_bytes = done,
                                      .total_bytes = total,
                                      .mbps = number("mbps"),
                                      .message = message});
    // Locked only for the drawing; the text is built from the arguments alone.
    std::lock_guard lock(m_mutex);
    m_line.draw(line);
}

void CliHost::finish() {
    std::lock_guard lock(m_mutex);
    m_line.end();
}

}  // namespace BraskLauncher
