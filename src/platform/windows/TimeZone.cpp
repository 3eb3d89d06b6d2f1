/*
 * Sets TZ, then has the C runtime reread it with _tzset.
 */
#include "platform/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace BraskLauncher::platform {

void use_utc_as_local_time() {
    ::_putenv_s("TZ", "UTC");
    ::_tzset();
}

}  // namespace BraskLauncher::platform
