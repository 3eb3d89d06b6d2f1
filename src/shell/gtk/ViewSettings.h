#pragma once

#include <webkit2/webkit2.h>

#include "shell/PageColours.h"

namespace BraskLauncher::shell {

// The web engine set up for one page carried inside the program: no disk storage, small caches,
// drawing in software, and none of the features the page never uses. Each choice and what it
// saves is listed in docs/benchmarks.md ("The window").
WebKitWebContext* make_web_context();
void apply_view_settings(WebKitSettings* settings);

// The page's ground colour, shown before and behind the page.
inline constexpr GdkRGBA kGroundColour{page::kGround.red / 255.0, page::kGround.green / 255.0,
                                       page::kGround.blue / 255.0, 1.0};

}  // namespace BraskLauncher::shell
