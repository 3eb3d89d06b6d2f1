/*
 * Builds the text of a progress line and redraws it in place; the width last drawn is what draw
 * pads against and what tells end whether a line is open.
 */
#include "core/ProgressLine.h"

#include <cmath>
#include <cstdio>

namespace BraskLauncher {

std::string progress_text(const ProgressFigures& f) {
    char figures[96];
    std::string line(f.label);
    // A NaN or infinite percent is shown as 0.0.
    std::snprintf(figures, sizeof figures, "  %5.1f%%", std::isfinite(f.percent) ? f.percent : 0.0);
    line += figures;
    if (f.total_bytes > 0) {
        std::snprintf(figures, sizeof figures, "  %.1f di %.1f MB",
                      static_cast<double>(f.done_bytes) / 1048576.0,
                      static_cast<double>(f.total_bytes) / 1048576.0);
        line += figures;
    }
    if (std::isfinite(f.mbps) && f.mbps > 0) {
        std::snprintf(figures, sizeof figures, "  %.1f MB/s", f.mbps);
        line += figures;
    }
    if (!f.message.empty()) {
        line += "  ";
        line += f.message;
    }
    return line;
}

// The last column stays free so that the cursor never wraps: 80 columns show at most 79
// characters, as does an unknown width (1 or less).
void ProgressLine::draw(std::string_view text) {
    // Cut at a character boundary: a UTF-8 sequence is shown whole or not at all.
    const size_t room = m_columns > 1 ? static_cast<size_t>(m_columns - 1) : 79;
    size_t shown = 0, bytes = 0;
    while (bytes < text.size() && shown < room) {
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
            ++bytes;
        ++shown;
    }
    std::string line = "\r";
    line.append(text.substr(0, bytes));
    // Spaces cover the rest of a longer line: 30 characters after 40 get 10.
    if (shown < m_drawn) line.append(m_drawn - shown, ' ');
    m_out << line << std::flush;
    m_drawn = shown;
}

void ProgressLine::end() {
    if (m_drawn > 0) m_out << '\n' << std::flush;
    m_drawn = 0;
}

}  // namespace BraskLauncher
