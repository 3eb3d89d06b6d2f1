#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppState.h"
#include "core/Result.h"
#include "service/Picture.h"

namespace BraskLauncher::shell::page {

// The page shows catalogue pictures through the launcher rather than fetching them itself:
// "tandrel://app/picture?src=ADDRESS" (ADDRESS percent-encoded). The launcher downloads the
// picture, refuses one whose header announces more pixels than it should cost, and keeps the
// last ones shown so that selecting a game again does not download its cover again.
inline constexpr std::string_view kPicturePath = "/picture";

// The catalogue address a page picture address names, or nothing for any other address. The
// page's origin is the window's: "tandrel://app" in WebKit, an https one in WebView2.
std::optional<std::string> picture_source(std::string_view page_address,
                                          std::string_view origin = "tandrel://app");

class PictureStore {
  public:
    using Done = std::function<void(Result<service::picture::Picture>)>;

    explicit PictureStore(size_t max_cached_bytes = 8u << 20);

    // Finds the picture; `done` runs later on a worker thread, or at once when it is kept.
    void load(app::AppState& state, std::string source, Done done);

    struct Cache;

  private:
    std::shared_ptr<Cache> m_cache;
};

}  // namespace BraskLauncher::shell::page
