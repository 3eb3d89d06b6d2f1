#pragma once

#include <filesystem>

namespace BraskLauncher {

// Tidies the program folder after a self-update, at start-up. A file with the extension "old"
// (exactly, case-sensitive) is the previous executable: it is deleted when the executable of its
// name beside it is complete and runnable (or the update switched to the standard launcher
// name), and otherwise put back in its place. Staging folders of an update that was cut short
// are removed. Every failure is ignored.
void remove_update_leftovers(const std::filesystem::path& folder);

}  // namespace BraskLauncher
