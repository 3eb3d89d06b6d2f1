#pragma once

#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>

#include "app/Host.h"
#include "core/ProgressLine.h"
#include "platform/Terminal.h"

namespace BraskLauncher {

// Where the command line's events go. Long commands on a terminal: one line redrawn in place.
// Elsewhere (scripts, tests) every event is a raw line.
class CliHost final : public app::Host {
  public:
    void emit(std::string_view event, const Json& payload) override;
    void emit_progress(std::string_view event, const Json& payload, uint64_t done,
                       uint64_t total) override;
    // Closes the progress line before the command's own answer is written.
    void finish();
    // The command asked the application to end (the self-update hands over to a new program):
    // the process ends once the command has answered.
    void request_exit(int code) override { m_exit_code = code; }
    std::optional<int> exit_requested() const {
        int code = m_exit_code.load();
        return code < 0 ? std::nullopt : std::optional(code);
    }

  private:
    std::mutex m_mutex;
    std::atomic<int> m_exit_code{-1};
    const bool m_terminal = platform::stderr_is_terminal();
    ProgressLine m_line{std::cerr, m_terminal ? platform::terminal_columns() : 80};
};

}  // namespace BraskLauncher
