// The service's cluster form under load while one of its components fails: an app node killed,
// Redis restarted, the PostgreSQL primary stopped, PgBouncer restarted.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "service/ServiceClient.h"
#include "support/AppFixture.h"
#include "support/ReferenceService.h"

namespace BraskLauncher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::shell_output;

class ClusterFaults : public test::AppFixture {
  protected:
    // Credits reach PostgreSQL every `flush_s` seconds.
    explicit ClusterFaults(const char* flush_s = "1")
        : throttle_env("TANDREL_THROTTLE", "off"),
          flush_env("TANDREL_FLUSH_INTERVAL_S", flush_s),
          service() {
        service_url = service.base_url();
    }

    void SetUp() override {
        if (!test::cluster_form()) GTEST_SKIP() << "the cluster form's own components";
        AppFixture::SetUp();
    }

    Result<service::Envelope> post(const std::string& script, net::FormFields fields) {
        return test::run_sync(
            runtime, service::post_form(client, *state->publisher, script, std::move(fields)));
    }

    std::string player(const std::string& name) {
        (void)post("register.php",
                   {{"username", name}, {"password", "segreta 123"}, {"email", ""}, {"hwid", "h"}});
        auto login =
            post("login.php", {{"username", name}, {"password", "segreta 123"}, {"hwid", "h"}});
        EXPECT_TRUE(login && login->token) << name;
        return login && login->token ? *login->token : std::string();
    }

    // Players signed in and playing "demo".
    std::vector<std::string> players(int count) {
        std::vector<std::string> tokens;
        for (int i = 0; i < count; ++i) {
            tokens.push_back(player("giocatore_" + std::to_string(i)));
            EXPECT_TRUE(
                post("update_status.php",
                     {{"token", tokens.back()}, {"status", "online"}, {"game_id", "demo"}}));
        }
        return tokens;
    }

    std::vector<int64_t> playtimes(const std::vector<std::string>& tokens) {
        std::vector<int64_t> seconds;
        for (const auto& token : tokens) {
            auto answer = post("get_user_playtime.php", {{"token", token}, {"game_id", "demo"}});
            EXPECT_TRUE(answer && answer->succeeded());
            seconds.push_back(answer && answer->playtime ? *answer->playtime : -1);
        }
        return seconds;
    }

    int64_t online() {
        auto answer = test::run_sync(
            runtime, service::get_script(client, *state->publisher, "get_online_players.php"));
        return answer && answer->online_players ? *answer->online_players : -1;
    }

    // The process of the first component of a role, from cluster.json.
    int pid_of(const std::string& role) {
        const auto cluster =
            nlohmann::json::parse(test::read_file(service.data_dir() / "cluster.json"));
        for (const auto& component : cluster["components"])
            if (component["role"] == role) return component["pid"].get<int>();
        return -1;
    }

    // Waits until cluster.json names another process for the role (the component restarted).
    bool restarted(const std::string& role, int old_pid, std::chrono::seconds limit) {
        for (auto until = Clock::now() + limit; Clock::now() < until;
             std::this_thread::sleep_for(100ms)) {
            int pid = pid_of(role);
            if (pid > 0 && pid != old_pid) return true;
        }
        return false;
    }

    std::string redis(const std::string& command) {
        return shell_output("redis-cli -s " +
                            (service.data_dir() / "run/redis/redis.sock").string() + " " + command);
    }

    // Heartbeats at a steady rate, spread over the players, each remembered with the time it was
    // sent and whether it was answered with success (an open loop: none waits for another).
    class Load {
      public:
        Load(ClusterFaults& test, std::vector<std::string> tokens, int per_second,
             std::string script = "heartbeat.php")
            : m_thread([this, &test, tokens = std::move(tokens), per_second, script] {
                  const auto start = Clock::now();
                  long sent = 0;
                  while (!m_stop) {
                      std::this_thread::sleep_for(10ms);
                      const long due = static_cast<long>(
                          std::chrono::duration<double>(Clock::now() - start).count() * per_second);
                      for (; sent < due; ++sent) {
                          const auto& token = tokens[static_cast<size_t>(sent) % tokens.size()];
                          ++m_pending;
                          test.runtime.spawn(
                              beat(test.client, test.state->publisher, token, script),
                              [this, at = Clock::now()](std::exception_ptr error, bool ok) {
                                  std::lock_guard lock(m_mutex);
                                  m_beats.push_back({at, ok && !error});
                                  --m_pending;
                              });
                      }
                  }
              }) {}
        ~Load() { stop(); }

        void stop() {
            m_stop = true;
            if (m_thread.joinable()) m_thread.join();
            while (m_pending > 0) std::this_thread::sleep_for(10ms);
        }

        // Heartbeats sent from `from` on that were not answered with success, and all of them.
        std::pair<long, long> failed_since(Clock::time_point from) {
            std::lock_guard lock(m_mutex);
            long failed = 0, all = 0;
            for (const auto& b : m_beats) {
                if (b.at < from) continue;
                ++all;
                failed += b.ok ? 0 : 1;
            }
            return {failed, all};
        }

      private:
        static Task<bool> beat(net::http::Client client,
                               std::shared_ptr<const service::Publisher> publisher,
                               std::string token, std::string script) {
            net::FormFields fields{{"token", std::move(token)}, {"game_id", "demo"}};
            auto answer =
                co_await service::post_form(client, *publisher, script, std::move(fields));
            co_return answer && answer->succeeded();
        }

        struct Beat {
            Clock::time_point at;
            bool ok;
        };
        std::mutex m_mutex;
        std::vector<Beat> m_beats;
        std::atomic<bool> m_stop{false};
        std::atomic<long> m_pending{0};
        std::thread m_thread;
    };

    test::ScopedEnv throttle_env;
    test::ScopedEnv flush_env;
    test::ReferenceService service;
};

TEST_F(ClusterFaults, a_killed_app_node_costs_no_heartbeat_once_its_check_fails) {
    Load load(*this, players(20), 100);
    std::this_thread::sleep_for(2s);
    const int node = pid_of("app");
    ASSERT_GT(node, 0) << test::read_file(service.data_dir() / "cluster.json");
    const auto killed = Clock::now();
    ASSERT_EQ(::kill(-node, SIGKILL), 0);  // the node's whole process group: nginx and php-fpm
    std::this_thread::sleep_for(6s);
    load.stop();
    const auto [failed, all] = load.failed_since(killed + 2s);
    EXPECT_EQ(failed, 0) << "of " << all;
    EXPECT_GT(all, 300);
    EXPECT_EQ(load.failed_since(Clock::time_point{}).first, 0)
        << "HAProxy sends a heartbeat a dying node lost to the other one";
}

// Downloads take the files' own share of each node, as many at once as players start: neither
// they nor the scripts are turned away as "busy".
TEST_F(ClusterFaults, downloads_and_scripts_do_not_take_each_others_places) {
    auto tokens = players(4);
    test::write_file(service.data_dir() / "www" / "pacchetto.zip", std::string(4 << 20, 'x'));
    const auto codes = service.data_dir() / "downloads.txt";
    // Four times more downloads at once than the nodes have workers, each taking seconds.
    shell_output(
        "for i in $(seq 1 32); do curl -s --limit-rate 1M -o /dev/null -w '%{http_code}\\n' " +
        service.base_url() + "/pacchetto.zip >> " + codes.string() + " 2>&1 & done; sleep 0.2");
    Load load(*this, tokens, 50);
    std::this_thread::sleep_for(3s);
    load.stop();
    const auto [failed, all] = load.failed_since(Clock::time_point{});
    EXPECT_EQ(failed, 0) << "of " << all;
    std::string answers;
    for (int i = 0; i < 150 && std::count(answers.begin(), answers.end(), '\n') < 32; ++i) {
        std::this_thread::sleep_for(100ms);
        answers = test::read_file(codes);
    }
    EXPECT_EQ(answers, [] {
        std::string all;
        for (int i = 0; i < 32; ++i) all += "200\n";
        return all;
    }());
}

// Credits stay in Redis for a minute: all of them are there when it dies.
class RedisRestart : public ClusterFaults {
  protected:
    RedisRestart() : ClusterFaults("60") {}
};

TEST_F(RedisRestart, loses_no_credited_second_nor_who_is_online) {
    auto tokens = players(10);
    Load load(*this, tokens, 50);
    std::this_thread::sleep_for(3s);
    const auto before = playtimes(tokens);
    ASSERT_EQ(redis("EXISTS playtime:pending"), "1\n");
    const int old_pid = pid_of("redis");
    ASSERT_EQ(::kill(old_pid, SIGKILL), 0);
    ASSERT_TRUE(restarted("redis", old_pid, 20s));
    const auto back = Clock::now();
    std::this_thread::sleep_for(3s);
    load.stop();
    const auto after = playtimes(tokens);
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_GE(before[i], 2) << i;
        EXPECT_GE(after[i], before[i]) << i;
    }
    EXPECT_EQ(online(), 10);
    EXPECT_EQ(load.failed_since(back + 1s).first, 0);
}

TEST_F(ClusterFaults, when_the_primary_stops_the_standby_takes_the_writes_and_loses_nothing) {
    auto tokens = players(10);
    {
        Load load(*this, tokens, 50);
        std::this_thread::sleep_for(3s);
    }
    // Wait for the credits to reach the database (a batch a second here).
    for (int i = 0; i < 50 && redis("EXISTS playtime:pending") != "0\n"; ++i)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1500ms);
    const auto before = playtimes(tokens);
    const std::string primary = test::read_file(service.data_dir() / "pg" / "primary");

    Load load(*this, tokens, 50);
    const auto stopped = Clock::now();
    ASSERT_EQ(::kill(pid_of("postgres-primary"), SIGKILL), 0);
    // Writes resume on the standby: a new account can be made.
    bool written = false;
    while (!written && Clock::now() < stopped + 30s) {
        auto answer = post("register.php", {{"username", "dopo_il_guasto"},
                                            {"password", "segreta 123"},
                                            {"email", ""},
                                            {"hwid", "h"}});
        written = answer && answer->succeeded();
        if (!written) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(written) << "no write within 30 s";
    load.stop();
    EXPECT_NE(test::read_file(service.data_dir() / "pg" / "primary"), primary);
    EXPECT_EQ(load.failed_since(Clock::time_point{}).first, 0)
        << "heartbeats never wait for PostgreSQL";

    // The accounts, the sessions (read from the database, not Redis's copies) and every second.
    redis("--scan --pattern 'session:*' | xargs -r redis-cli -s " +
          (service.data_dir() / "run/redis/redis.sock").string() + " DEL > /dev/null");
    for (const auto& token : tokens) {
        auto answer = post("update_status.php", {{"token", token}, {"status", "online"}});
        EXPECT_TRUE(answer && answer->succeeded());
    }
    const auto after = playtimes(tokens);
    for (size_t i = 0; i < tokens.size(); ++i) EXPECT_GE(after[i], before[i]) << i;
    EXPECT_TRUE(
        post("login.php", {{"username", "giocatore_3"}, {"password", "segreta 123"}, {"hwid", "h"}})
            ->token);
}

TEST_F(ClusterFaults, a_restarted_pgbouncer_costs_a_few_seconds_at_most) {
    auto tokens = players(10);
    // Playtime reads: each one reaches PostgreSQL through PgBouncer.
    Load load(*this, tokens, 50, "get_user_playtime.php");
    std::this_thread::sleep_for(3s);
    const int old_pid = pid_of("pgbouncer");
    const auto killed = Clock::now();
    ASSERT_EQ(::kill(old_pid, SIGKILL), 0);
    ASSERT_TRUE(restarted("pgbouncer", old_pid, 10s));
    std::this_thread::sleep_for(5s);
    load.stop();
    EXPECT_EQ(load.failed_since(killed + 4s).first, 0);
    // Before the kill every read was answered; a read sent just before it may still have been
    // waiting on PgBouncer when it went, on a busy machine for a second or so.
    EXPECT_EQ(load.failed_since(Clock::time_point{}).first, load.failed_since(killed - 1s).first);
}

}  // namespace
}  // namespace BraskLauncher
