#pragma once

#include <string>
#include <vector>

namespace BraskLauncher::platform {

// The program's command-line arguments as UTF-8, the program's name first. On Windows they are
// read again from the wide command line, since `argv` is in the local code page there.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace BraskLauncher::platform
