#pragma once

#include <expected>
#include <string>

namespace BraskLauncher {

// A fallible result: the error is the text the player will see, passed up unchanged.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

// Replaces the "{}" placeholder of an Italian prefix with the system's part of a message.
inline std::string with_detail(std::string_view pattern, std::string_view detail) {
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, detail);
    return out;
}

}  // namespace BraskLauncher
