#pragma once

#include <filesystem>
#include <string_view>

#include "core/Result.h"

namespace BraskLauncher {

// True when an entry name stays inside the destination: no NUL, no drive or network prefix, not
// rooted, and no ".." that climbs above the start ("/" and "\" both separate components).
bool is_enclosed_entry_name(std::string_view name);

// Unpacks one ZIP package (stored and deflate entries, CRC-32 checked) into a folder, streaming
// each entry. Unsafe names are skipped; what was written before a failure stays. Blocking.
Result<void> extract_zip(const std::filesystem::path& package, const std::filesystem::path& destination);

}  // namespace BraskLauncher
