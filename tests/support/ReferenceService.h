#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace BraskLauncher::test {

// The project's reference web service (server/serve, or another form) on a free loopback port, with
// a throwaway data folder; stopped when the object goes.
class ReferenceService {
  public:
    ReferenceService();
    ~ReferenceService();

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    const std::filesystem::path& data_dir() const { return m_data.path(); }

  private:
    TempDir m_data;
    int m_port = 0;
#ifdef _WIN32
    bool m_started = false;
#else
    int m_pid = -1;
#endif
};

int free_loopback_port();

// True when the tests run against a production form of the service (nginx, php-fpm and
// PostgreSQL: TANDREL_TEST_STACK=production, or the cluster form: TANDREL_TEST_STACK=cluster)
// instead of PHP's development server with SQLite.
bool production_stack();
// True for the cluster form (HAProxy, several nodes, Redis, PgBouncer, a PostgreSQL standby).
bool cluster_form();
bool wait_for_port(int port, std::chrono::milliseconds limit);

}  // namespace BraskLauncher::test
