/*
 * Switches the process's local time to UTC, overriding any TZ.
 */
#include "platform/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace BraskLauncher::platform {

void use_utc_as_local_time() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

}  // namespace BraskLauncher::platform
