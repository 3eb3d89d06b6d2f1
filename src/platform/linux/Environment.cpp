/*
 * Copies environment variables into owned strings, keeping an unset one (none) apart from an empty
 * one; no system proxy is reported.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace BraskLauncher::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<SystemProxy> system_proxy() {
    return std::nullopt;
}

}  // namespace BraskLauncher::platform
