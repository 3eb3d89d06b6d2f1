#include "platform/MachineName.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/Text.h"

namespace BraskLauncher::platform {

std::optional<std::string> installation_id() {
    // systemd's machine id, then the older D-Bus copy of it.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::string id((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
