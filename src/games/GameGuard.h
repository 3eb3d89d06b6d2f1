#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace BraskLauncher {

class GameGuard;

// The right to change one game's folder. Whoever holds it is the only install, repair or
// uninstall of that game; it is given back when the object goes, whatever the outcome.
class GameClaim {
  public:
    GameClaim(GameClaim&& other) noexcept
        : m_guard(std::exchange(other.m_guard, nullptr)), m_id(std::move(other.m_id)) {}
    GameClaim& operator=(GameClaim&&) = delete;
    ~GameClaim();

    const std::string& id() const { return m_id; }

  private:
    friend class GameGuard;
    GameClaim(GameGuard& guard, std::string id) : m_guard(&guard), m_id(std::move(id)) {}
    GameGuard* m_guard;
    std::string m_id;
};

// The per-game guard: the ids of games whose folder an operation is changing. The lock is held
// only for one set operation, never across any wait.
class GameGuard {
  public:
    // nullopt when another operation holds the game.
    std::optional<GameClaim> claim(const std::string& id);

  private:
    friend class GameClaim;
    void release(const std::string& id);

    std::mutex m_mutex;
    std::set<std::string> m_busy;
};

}  // namespace BraskLauncher
