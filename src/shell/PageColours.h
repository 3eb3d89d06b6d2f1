#pragma once

#include <cstdint>

namespace BraskLauncher::shell::page {

// The page's colours that the window itself draws (its ground before the page, its dialogs and
// menus), the same as the tokens at the top of ui/css/app.css.
struct Colour {
    uint8_t red, green, blue;
};

inline constexpr Colour kGround{0x0b, 0x08, 0x09};       // --bg
inline constexpr Colour kGroundTop{0x11, 0x0c, 0x0e};    // --bg-2
inline constexpr Colour kSurface{0x16, 0x0f, 0x11};      // --surface
inline constexpr Colour kText{0xec, 0xea, 0xee};         // --text
inline constexpr Colour kMuted{0xa8, 0xa1, 0xa8};        // --muted
inline constexpr Colour kAccent{0xe3, 0x19, 0x1f};       // --red
inline constexpr Colour kAccentHover{0xf0, 0x26, 0x2c};  // the primary button under the pointer
inline constexpr Colour kFocus{0xff, 0x3b, 0x3b};        // --red-hot

}  // namespace BraskLauncher::shell::page
