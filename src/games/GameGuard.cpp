#include "games/GameGuard.h"

namespace BraskLauncher {

GameClaim::~GameClaim() {
    if (m_guard) m_guard->release(m_id);
}

std::optional<GameClaim> GameGuard::claim(const std::string& id) {
    std::lock_guard lock(m_mutex);
    if (!m_busy.insert(id).second) return std::nullopt;
    return GameClaim(*this, id);
}

void GameGuard::release(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_busy.erase(id);
}

}  // namespace BraskLauncher
