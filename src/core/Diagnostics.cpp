#include "core/Diagnostics.h"

#include <iostream>

namespace BraskLauncher {

void log_exception(std::string_view where, std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << "tandrel: " << where << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "tandrel: " << where << ": unknown exception" << std::endl;
    }
}

void log_note(std::string_view text) {
    std::cerr << "tandrel: " << text << std::endl;
}

}  // namespace BraskLauncher
