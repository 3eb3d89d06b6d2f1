#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace BraskLauncher::games {

class GameGuard;

// The right to change one game's folder. Whoever holds it is the only install, repair or
// uninstall of that game; it is given back when the object goes, whatever the outcome.
class GameClaim {
  public:
    GameClaim(GameClaim&& other) noexcept
        : m_guard(std::exchange(other.m_guard, nullptr)),
          m_id(std::move(other.m_id)),
          m_cancelled(std::move(other.m_cancelled)) {}
    GameClaim& operator=(GameClaim&&) = delete;
    ~GameClaim();

    const std::string& id() const { return m_id; }
    // Set when the player asked the operation to stop (an install or repair stops at the next
    // piece of work; an uninstall does not ask).
    std::shared_ptr<const std::atomic<bool>> cancelled() const { return m_cancelled; }

  private:
    friend class GameGuard;
    GameClaim(GameGuard& guard, std::string id, std::shared_ptr<std::atomic<bool>> cancelled)
        : m_guard(&guard), m_id(std::move(id)), m_cancelled(std::move(cancelled)) {}
    GameGuard* m_guard;
    std::string m_id;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// The per-game guard: the ids of games whose folder an operation is changing. The lock is held
// only for one set operation, never across any wait.
class GameGuard {
  public:
    // nullopt when another operation holds the game.
    std::optional<GameClaim> claim(const std::string& id);

    // Asks the operation on the game, if any, to stop; every operation with `cancel_all`.
    void cancel(const std::string& id);
    void cancel_all();
    // Stops every operation under way and every one claimed from now on (the program is
    // ending: a Ctrl+C that comes before an install claims its game still stops it).
    void stop_all();

  private:
    friend class GameClaim;
    void release(const std::string& id);

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> m_busy;
    bool m_stopping = false;
};

}  // namespace BraskLauncher::games
