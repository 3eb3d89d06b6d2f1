// bench_service BASE-URL PLAYERS SECONDS RATE...: signs PLAYERS players in (registering them
// first) and reports each as playing; then, for each RATE in turn, sends heartbeats at RATE per
// second in all, spread over the players, for SECONDS seconds without waiting for earlier answers
// (an open loop). Prints a line per rate
//   rate=<n> sent=<n> ok=<n> busy=<n> failed=<n> lost=<n> p50_ms=<x> p99_ms=<x> busy_p99_ms=<x>
// where busy counts the answers "busy, try later" (HTTP 503), failed every other heartbeat
// without a success answer (no answer, a broken connection, another status), and lost the two
// together; and stops after the first rate whose 99th percentile passes BENCH_P99_LIMIT_MS
// (default 100) or that lost an answer.

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "net/FormEncoding.h"
#include "net/HttpClient.h"
#include "service/ServiceClient.h"

using namespace BraskLauncher;
using Clock = std::chrono::steady_clock;

namespace {

struct Totals {
    std::mutex mutex;
    std::vector<double> latencies_ms;
    std::vector<double> busy_ms;
    std::atomic<long> ok{0};
    std::atomic<long> busy{0};
    std::atomic<long> failed{0};
};

Task<std::string> sign_in(net::http::Client client, const service::Publisher& publisher,
                          std::string name) {
    net::FormFields account{
        {"username", name}, {"password", "segreta 123"}, {"email", ""}, {"hwid", "bench"}};
    (void)co_await service::post_form(client, publisher, "register.php", std::move(account));
    // Forms are built before each co_await: GCC 12 mishandles braced lists inside the expression.
    net::FormFields credentials{{"username", name}, {"password", "segreta 123"}, {"hwid", "bench"}};
    auto login =
        co_await service::post_form(client, publisher, "login.php", std::move(credentials));
    if (!login || !login->token) co_return std::string();
    net::FormFields playing{{"token", *login->token}, {"status", "online"}, {"game_id", "bench"}};
    (void)co_await service::post_form(client, publisher, "update_status.php", std::move(playing));
    co_return *login->token;
}

// The answer's status matters here (a 503 is the service shedding load, not a failure of the
// connection), so the request is sent as the service client would, one level down.
Task<void> heartbeat(net::http::Client client, std::string url, std::string token, Totals& totals) {
    auto start = Clock::now();
    net::http::Request request;
    request.method = net::http::Method::Post;
    request.url = std::move(url);
    request.body = net::form_urlencode({{"token", std::move(token)}, {"game_id", "bench"}});
    request.content_type = "application/x-www-form-urlencoded";
    request.timeout = std::chrono::seconds(10);
    request.max_body = 4096;
    auto response = co_await client.send(std::move(request));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool ok = response.outcome == net::http::Outcome::Complete && response.status == 200 &&
                    response.body.find("\"success\"") != std::string::npos;
    const bool busy = response.outcome == net::http::Outcome::Complete && response.status == 503;
    if (ok) {
        ++totals.ok;
    } else if (busy) {
        ++totals.busy;
    } else if (++totals.failed == 1) {
        std::fprintf(stderr, "bench_service: first failed heartbeat: status %ld %s %s\n",
                     response.status, response.error.c_str(), response.body.substr(0, 200).c_str());
    }
    std::lock_guard lock(totals.mutex);
    (busy ? totals.busy_ms : totals.latencies_ms).push_back(ms);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_service BASE-URL PLAYERS SECONDS RATE...\n");
        return 2;
    }
    const service::Publisher service(argv[1], {}, {});
    const std::string heartbeat_url = std::string(argv[1]) + "/api/heartbeat.php";
    const char* limit = std::getenv("BENCH_P99_LIMIT_MS");
    const double p99_limit = limit ? std::atof(limit) : 100;
    const int players = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    auto client = net::http::Client::create();
    if (!client) return 1;
    Runtime runtime(Runtime::Options{.workers = 2, .blocking_threads = 1});

    // Players sign in a few at a time, as a crowd arriving would.
    std::vector<std::string> tokens;
    for (int first = 0; first < players; first += 16) {
        std::vector<std::future<std::string>> batch;
        for (int i = first; i < std::min(players, first + 16); ++i) {
            batch.push_back(asio::co_spawn(runtime.executor(),
                                           sign_in(*client, service, "bench_" + std::to_string(i)),
                                           asio::use_future));
        }
        for (auto& f : batch) {
            std::string token = f.get();
            if (!token.empty()) tokens.push_back(std::move(token));
        }
    }
    if (tokens.empty()) {
        std::fprintf(stderr, "bench_service: no player could sign in\n");
        return 1;
    }

    for (int arg = 4; arg < argc; ++arg) {
        const int rate = std::atoi(argv[arg]);
        Totals totals;
        long sent = 0;
        const auto tick = std::chrono::milliseconds(10);
        const auto start = Clock::now();
        for (auto next = start; next < start + std::chrono::seconds(seconds); next += tick) {
            std::this_thread::sleep_until(next);
            // Whatever is due by now, so that the rate holds even when a tick comes late.
            const long due = static_cast<long>(
                std::chrono::duration<double>(Clock::now() - start).count() * rate);
            for (; sent < due; ++sent) {
                runtime.spawn(heartbeat(*client, heartbeat_url,
                                        tokens[static_cast<size_t>(sent) % tokens.size()], totals),
                              [](std::exception_ptr) {});
            }
        }
        runtime.wait_idle();
        const double p99 = percentile(totals.latencies_ms, 0.99);
        const long lost = totals.busy.load() + totals.failed.load();
        std::printf(
            "rate=%d sent=%ld ok=%ld busy=%ld failed=%ld lost=%ld p50_ms=%.1f p99_ms=%.1f "
            "busy_p99_ms=%.1f\n",
            rate, sent, totals.ok.load(), totals.busy.load(), totals.failed.load(), lost,
            percentile(totals.latencies_ms, 0.50), p99, percentile(totals.busy_ms, 0.99));
        std::fflush(stdout);
        if (lost > 0 || p99 > p99_limit) break;
        std::this_thread::sleep_for(
            std::chrono::seconds(1));  // let the service settle between rates
    }
    runtime.stop();
    client->shutdown();
    return 0;
}
