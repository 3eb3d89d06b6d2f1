#pragma once

// Small POSIX helpers shared by the Linux files of the platform layer.

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace BraskLauncher::platform::posix {

inline std::error_code last_error() {
    return {errno, std::system_category()};
}

// Writes all of the bytes, resuming a write that the system interrupted or cut short.
inline std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace BraskLauncher::platform::posix
