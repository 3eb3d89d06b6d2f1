#include "platform/Arguments.h"

namespace BraskLauncher::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // The bytes as given: file names and texts on Linux are taken as they come.
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace BraskLauncher::platform
