#pragma once

namespace BraskLauncher::platform {

// Makes the C library's local time UTC for this process, so that times written as local time
// (ZIP entries) come out the same on every machine.
void use_utc_as_local_time();

}  // namespace BraskLauncher::platform
