#pragma once

// The process's environment and the settings the system keeps for every program of the user.

#include <optional>
#include <string>

namespace BraskLauncher::platform {

// A variable of the environment as UTF-8 (read as wide text on Windows, whatever the code page);
// nullopt when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The user's proxy as the system keeps it for programs: on Windows WinHTTP's per-user setting
// (what Internet Options shows). `servers` as the system writes it ("host:port", or per scheme
// "http=host:port;https=host:port"), `bypass` its list of names that go direct. Nothing on Linux,
// where programs take the proxy from the environment.
struct SystemProxy {
    std::string servers;
    std::string bypass;
};
std::optional<SystemProxy> system_proxy();

}  // namespace BraskLauncher::platform
