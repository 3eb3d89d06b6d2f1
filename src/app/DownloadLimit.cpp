/*
 * Keeps the download limit in step between the settings file, the shared settings and the HTTP
 * client.
 */
#include "app/DownloadLimit.h"

namespace BraskLauncher::app {
namespace {

void apply(AppState& state, std::optional<uint64_t> kib) {
    // The settings count in KiB, the client in bytes: 512 becomes 524288, and no limit becomes 0.
    state.client.set_download_limit(kib.value_or(0) * 1024);
}

}  // namespace

void follow_download_limit(AppState& state) {
    const auto kib = load_settings().download_limit_kib;
    state.settings.with([&](Settings& s) { s.download_limit_kib = kib; });
    apply(state, kib);
}

Result<void> set_download_limit(AppState& state, uint64_t kib_per_second) {
    const auto kib = kib_per_second > 0 ? std::optional(kib_per_second) : std::nullopt;
    auto saved = state.settings.with([&](Settings& s) {
        s.download_limit_kib = kib;
        return save_settings(s);
    });
    // A failed save returns here, before the client's limit is touched.
    if (!saved) return saved;
    apply(state, kib);
    return {};
}

uint64_t download_limit_kib(AppState& state) {
    return state.settings.with([](Settings& s) { return s.download_limit_kib.value_or(0); });
}

}  // namespace BraskLauncher::app
