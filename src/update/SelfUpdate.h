#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/Result.h"
#include "core/Runtime.h"
#include "net/HttpClient.h"
#include "service/Publisher.h"

namespace BraskLauncher::update {

struct SelfUpdateOptions {
    // `launcher-update` reports: a message and a percent, with the bytes received of the package's
    // size while it downloads (zero when unknown).
    std::function<void(std::string_view message, double percent, uint64_t done, uint64_t total)>
        progress;
    // The launcher to replace; the running executable when not given.
    std::optional<std::filesystem::path> executable;
    std::chrono::seconds stall{60};
    // Far more than a launcher needs: a package that grows past it is not the published one.
    uint64_t max_package_bytes = 1ull << 30;
    // Called at each named step of the replacement (tests end or break the work there).
    std::function<void(std::string_view step)> on_step;
};

// Downloads the newer launcher into a private folder (its SHA-256 checked when published),
// unpacks it into a staging folder beside the program, checks that it holds the launcher, and
// moves the new files into place by rename. The executable keeps a second name ".old" while the
// new one is renamed over it, so its path always holds a complete program. Any failure puts the
// previous files back. On success the new launcher has been started; the caller ends this one.
Task<Result<void>> apply_launcher_update(net::http::Client client,
                                         const service::Publisher& publisher, Runtime& runtime,
                                         SelfUpdateOptions options);

}  // namespace BraskLauncher::update
