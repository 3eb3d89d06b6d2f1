#include "platform/InstalledProgram.h"

namespace BraskLauncher::platform {

// The .deb is updated by the package manager, and a portable folder is in no list.
void record_installed_version(const std::filesystem::path&, std::string_view) {}

}  // namespace BraskLauncher::platform
