/*
 * Prints the text to standard error and flushes it at once.
 */
#include "platform/Alert.h"

#include <iostream>

namespace BraskLauncher::platform {

void show_fatal_error(std::string_view text) {
    std::cerr << text << std::endl;
}

}  // namespace BraskLauncher::platform
