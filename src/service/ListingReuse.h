#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "service/Catalogue.h"

namespace BraskLauncher::service {

// The catalogue of the last successful listing, reused a few seconds by the status checks that
// follow it: the page lists the games once, then asks for the status of each, and without it
// every one of those would download the whole catalogue again. Safe for concurrent use.
class ListingReuse {
  public:
    // The page asks for every game's status right after a listing: the listing serves that
    // burst, and no longer, so that a status never stands on a catalogue the service may have
    // changed or stopped answering since.
    static constexpr std::chrono::seconds kReuseFor{5};

    explicit ListingReuse(std::chrono::seconds max_age = kReuseFor) : m_max_age(max_age) {}

    // Keeps the listing read from the service at `base_url`.
    void remember(const std::vector<Game>& games, std::string base_url);
    // The first entry with this id, when a listing from the same service is fresh enough and
    // holds it.
    std::optional<Game> find(std::string_view id, std::string_view base_url) const;

  private:
    struct Listing {
        std::vector<Game> games;
        std::unordered_map<std::string_view, size_t> first;  // id -> index of its first entry
        std::string base_url;
        std::chrono::steady_clock::time_point read_at;
    };
    const std::chrono::seconds m_max_age;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Listing> m_listing;
};

// find_game, answered from the reused listing when it can be.
Task<Result<Game>> find_game(net::http::Client client, const Publisher& publisher, std::string id,
                             const ListingReuse& reuse);

}  // namespace BraskLauncher::service
