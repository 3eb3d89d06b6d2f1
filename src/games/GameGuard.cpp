/*
 * Keeps one stop flag per busy game, shared by map and claim; cancelling only sets it, and the
 * game stays busy until its claim is destroyed.
 */
#include "games/GameGuard.h"

namespace BraskLauncher::games {

GameClaim::~GameClaim() {
    // A moved-from claim has no guard and releases nothing.
    if (m_guard) m_guard->release(m_id);
}

std::optional<GameClaim> GameGuard::claim(const std::string& id) {
    std::lock_guard lock(m_mutex);
    auto cancelled = std::make_shared<std::atomic<bool>>(m_stopping);
    if (!m_busy.emplace(id, cancelled).second) return std::nullopt;
    return GameClaim(*this, id, std::move(cancelled));
}

void GameGuard::cancel(const std::string& id) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_busy.find(id); it != m_busy.end()) it->second->store(true);
}

void GameGuard::cancel_all() {
    std::lock_guard lock(m_mutex);
    for (auto& [id, cancelled] : m_busy) cancelled->store(true);
}

void GameGuard::stop_all() {
    std::lock_guard lock(m_mutex);
    // Set under the lock claim takes: a claim is either in the map already or starts out
    // cancelled.
    m_stopping = true;
    for (auto& [id, cancelled] : m_busy) cancelled->store(true);
}

void GameGuard::release(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_busy.erase(id);
}

}  // namespace BraskLauncher::games
