#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace BraskLauncher {

// What one progress line tells: "astro-drift  45.2%  120.5 di 300.0 MB  12.3 MB/s  Download...".
// Sizes and speed are left out while unknown (zero).
struct ProgressFigures {
    std::string_view label;
    double percent = 0;
    uint64_t done_bytes = 0;
    uint64_t total_bytes = 0;
    double mbps = 0;
    std::string_view message;
};

std::string progress_text(const ProgressFigures& figures);

// One line of a terminal redrawn in place. Text longer than the terminal is cut (a line that
// wraps could no longer be redrawn), and a shorter line is padded over the previous one.
class ProgressLine {
  public:
    ProgressLine(std::ostream& out, int columns) : m_out(out), m_columns(columns) {}

    void draw(std::string_view text);
    // Moves past the line, when one was drawn, so that the next output starts on its own line.
    void end();
    bool open() const { return m_drawn > 0; }

  private:
    std::ostream& m_out;
    int m_columns;
    size_t m_drawn = 0;  // characters shown on the line now
};

}  // namespace BraskLauncher
