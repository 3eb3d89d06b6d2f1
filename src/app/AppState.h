#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/Host.h"
#include "app/Settings.h"
#include "core/Runtime.h"
#include "games/GameGuard.h"
#include "net/HttpClient.h"
#include "service/ListingReuse.h"
#include "service/Publisher.h"

namespace BraskLauncher::app {

// A value behind its own lock. The lock is only ever held for a short read or update.
template <class T>
class Guarded {
  public:
    explicit Guarded(T value = {}) : m_value(std::move(value)) {}

    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }
    T copy() {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

  private:
    std::mutex m_mutex;
    T m_value;
};

// The one application state, handed to every command.
struct AppState {
    AppState(net::http::Client client, service::Publisher publisher, Settings settings,
             Runtime& runtime, Host& host)
        : client(std::move(client)),
          publisher(std::make_shared<const service::Publisher>(std::move(publisher))),
          settings(std::move(settings)),
          runtime(runtime),
          host(host) {
        this->client.set_download_limit(this->settings.with(
            [](Settings& s) { return s.download_limit_kib.value_or(0) * 1024; }));
    }

    net::http::Client client;
    // Where the service is and whose signatures its publications need; shared with the tasks
    // that may outlive a command (a started game's heartbeats).
    std::shared_ptr<const service::Publisher> publisher;
    Guarded<Settings> settings;
    games::GameGuard busy_games;
    // The page shows the offline library: nothing is reported to the service (no heartbeats for
    // games started, no offline report at closing). Set when the installed games are listed for
    // it, cleared when the service answers a listing, a sign-in or a session check.
    std::atomic<bool> offline{false};
    // The last listing of the catalogue, for the status checks that follow it.
    service::ListingReuse listing;

    // Where tasks run and where events go; both outlive the state.
    Runtime& runtime;
    Host& host;
};

}  // namespace BraskLauncher::app
