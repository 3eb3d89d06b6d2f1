#pragma once

#include <filesystem>
#include <string_view>

namespace BraskLauncher::update {

// Tidies the program folder after a self-update, at start-up. A file whose extension is "old"
// (exactly, case-sensitive) is deleted, unless it is the previous copy of one of our own
// programs (the running name, or the fixed name of the window program or of the command line)
// while the program beside it is missing or not a complete program: then it is put back in its
// place. A folder named like a leftover stays. Staging folders of an update that was cut short
// are removed. Nothing is followed through a link; every failure is ignored.
void remove_update_leftovers(const std::filesystem::path& folder, std::string_view running_name);

}  // namespace BraskLauncher::update
