/*
 * Reports a fatal error on standard error first, then in a message box that blocks until
 * dismissed.
 */
#include "platform/Alert.h"

#include <iostream>

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {

void show_fatal_error(std::string_view text) {
    std::cerr << text << std::endl;
    ::MessageBoxW(nullptr, win::widen(text).c_str(), L"Tandrel",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace BraskLauncher::platform
