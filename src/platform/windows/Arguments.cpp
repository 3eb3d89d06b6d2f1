#include "platform/Arguments.h"

// windows.h first: shellapi.h uses its types.
// clang-format off
#include "platform/windows/Win.h"
#include <shellapi.h>
// clang-format on

namespace BraskLauncher::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win::narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace BraskLauncher::platform
