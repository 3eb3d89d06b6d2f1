/*
 * Keeps the last game listing so that a lookup can skip the network while it is fresh. remember
 * builds a new Listing and swaps it in; find answers from it only for the same base address and
 * within m_max_age, and the find_game overload here otherwise fetches.
 */
#include "service/ListingReuse.h"

namespace BraskLauncher::service {

void ListingReuse::remember(const std::vector<Game>& games, std::string base_url) {
    auto listing = std::make_shared<Listing>();
    listing->games = games;
    listing->first.reserve(games.size());
    for (size_t i = 0; i < listing->games.size(); ++i)
        listing->first.emplace(listing->games[i].id, i);  // keeps the first of repeated ids
    listing->base_url = std::move(base_url);
    listing->read_at = std::chrono::steady_clock::now();
    // Only the swap needs the lock; the listing is complete before another thread can see it.
    std::lock_guard lock(m_mutex);
    m_listing = std::move(listing);
}

std::optional<Game> ListingReuse::find(std::string_view id, std::string_view base_url) const {
    std::shared_ptr<const Listing> listing;
    {
        std::lock_guard lock(m_mutex);
        // This copy keeps the listing alive after the lock is released, even if remember replaces
        // it meanwhile.
        listing = m_listing;
    }
    if (!listing || listing->base_url != base_url ||
        std::chrono::steady_clock::now() - listing->read_at > m_max_age) {
        return std::nullopt;
    }
    auto it = listing->first.find(id);
    if (it == listing->first.end()) return std::nullopt;
    return listing->games[it->second];
}

Task<Result<Game>> find_game(net::http::Client client, const Publisher& publisher, std::string id,
                             const ListingReuse& reuse) {
    if (auto game = reuse.find(id, publisher.base_url())) co_return std::move(*game);
    // The list fetched here is not stored in reuse, which is const.
    co_return co_await find_game(std::move(client), publisher, std::move(id));
}

}  // namespace BraskLauncher::service
