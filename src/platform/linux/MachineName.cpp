/*
 * Reads the installation's id from the first file that gives one and the host name from the
 * system, with nullopt when that fails.
 */
#include "platform/MachineName.h"

#include <unistd.h>

#include "core/Text.h"
#include "platform/Files.h"

namespace BraskLauncher::platform {

std::optional<std::string> installation_id() {
    // systemd's machine id, then the older D-Bus copy of it.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        auto read = read_file(file, 4096);
        if (!read) continue;
        std::string id = std::move(*read);
        if (!id.empty() && id.back() == '\n') id.pop_back();
        if (!id.empty()) return id;
    }
    return std::nullopt;
}

std::optional<std::string> computer_name() {
    // The last byte stays zero, so a name cut off at 255 bytes still ends in a null.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !text::is_valid_utf8(name))
        return std::nullopt;
    return std::string(name);
}

}  // namespace BraskLauncher::platform
