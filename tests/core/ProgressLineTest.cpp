/*
 * Checks a console progress line at two levels: the drawing, captured in a string stream and
 * compared byte for byte, and the text builder, called on its own with named fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/ProgressLine.h"

namespace BraskLauncher {
namespace {

TEST(ProgressLine, redraws_cut_to_the_width_and_padded_over_the_previous_line) {
    std::ostringstream out;
    ProgressLine line(out, 8);  // room for 7 characters
    line.draw("abcdefghij");
    line.draw("\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8");  // cut between characters
    // The line before filled 7 columns and "ok" takes 2, so 5 spaces must follow to wipe what was
    // left.
    line.draw("ok");
    line.end();
    line.end();  // nothing more once the line is closed
    EXPECT_EQ(out.str(), "\rabcdefg\r\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8\rok     \n");
}

TEST(ProgressLine, tells_sizes_and_speed_only_when_known) {
    EXPECT_EQ(progress_text({.label = "gioco", .percent = 4.25, .message = "Preparazione..."}),
              "gioco    4.2%  Preparazione...");
    EXPECT_EQ(progress_text({.label = "gioco",
                             .percent = 50,
                             .done_bytes = 3u << 20,
                             .total_bytes = 6u << 20,
                             .mbps = 12.34,
                             .message = "Download..."}),
              "gioco   50.0%  3.0 di 6.0 MB  12.3 MB/s  Download...");
    // A NaN percentage prints as 0.0%, and the unset sizes, speed and message leave no separators
    // behind.
    EXPECT_EQ(progress_text({.label = "x", .percent = NAN}), "x    0.0%");
}

}  // namespace
}  // namespace BraskLauncher
