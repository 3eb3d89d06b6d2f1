#pragma once

#include <string_view>

namespace BraskLauncher {

// Named places where a test may end the process abruptly, as a power cut or a kill would, to
// prove that what is on disk stays consistent. The variable TANDREL_CRASH_AT="name" or
// "name:N" ends the process (without clean-up) at the N-th pass through that place (the first
// when N is left out). Without the variable this costs one comparison.
void crash_point(std::string_view name);

}  // namespace BraskLauncher
