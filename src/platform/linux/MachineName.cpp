#include "platform/MachineName.h"

#include <cstdlib>

#include "platform/Files.h"

#include "core/Text.h"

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

std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace BraskLauncher::platform
