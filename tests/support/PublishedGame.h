#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "app/InstallFolder.h"
#include "app/commands/GameCommands.h"
#include "games/InstallPipeline.h"
#include "platform/Digest.h"
#include "support/AppFixture.h"
#include "support/TestHttpServer.h"
#include "support/ZipBuilder.h"

namespace BraskLauncher::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Fault { NotFound, ServerError, CutBody, Damaged };

// A service publishing one game, "demo", whose packages and manifest the test can change and
// whose package answers can be made to fail.
class PublishedGame : public AppFixture {
  protected:
    PublishedGame()
        : server([this](const TestRequest& r) { return answer(r); }),
          base_env("TANDREL_BASE_URL", server.base_url()) {}

    TestReply answer(const TestRequest& r) {
        std::lock_guard lock(mutex);
        if (r.target == "/games.json") {
            return TestReply{.body = R"([{"id":"demo","name":"Demo","baseUrl":")" +
                                     server.base_url() + R"(/g/demo"}])"};
        }
        if (r.target == "/g/demo/manifest.json") return TestReply{.body = manifest.dump()};
        std::string name = r.target.substr(r.target.rfind('/') + 1);
        auto it = packages.find(name);
        if (it == packages.end()) return TestReply{.status = 404, .body = "no"};
        requested.push_back(name);
        auto& queue = faults[name];
        if (!queue.empty()) {
            Fault fault = queue.front();
            queue.pop_front();
            switch (fault) {
                case Fault::NotFound:
                    return TestReply{.status = 404, .body = "not here"};
                case Fault::ServerError:
                    return TestReply{.status = 500, .body = "oops"};
                case Fault::CutBody:
                    return TestReply{.body = it->second, .cut_body = true};
                case Fault::Damaged: {
                    std::string bad = it->second;
                    bad[bad.size() / 2] ^= 0x55;
                    return TestReply{.body = bad, .content_type = "application/zip"};
                }
            }
        }
        if (name == trickle_package) {
            return TestReply{
                .body = it->second, .content_type = "application/zip", .trickle = 100ms};
        }
        if (name == stall_package) {
            stalled = true;
            return TestReply{
                .body = it->second, .content_type = "application/zip", .body_delay = 60s};
        }
        return TestReply{
            .body = it->second, .content_type = "application/zip", .head_delay = package_delay};
    }

    // Publishes packages of the given files; each package name maps to its files.
    void publish(const std::string& version,
                 const std::map<std::string, std::map<std::string, std::string>>& content,
                 const std::string& algorithm = "xxh64") {
        std::lock_guard lock(mutex);
        manifest = {{"version", version},          {"executable", "bin/run.sh"},
                    {"launchArgs", Json::array()}, {"hashAlgorithm", algorithm},
                    {"chunks", Json::array()},     {"fileMap", Json::object()}};
        packages.clear();
        for (const auto& [package, files] : content) {
            std::vector<test::ZipEntry> entries;
            for (const auto& [path, data] : files) {
                entries.push_back({path, data});
                manifest["fileMap"][path] = package;
            }
            auto zip = home.path() / "pkg.zip";
            EXPECT_TRUE(test::write_zip(zip, entries));
            std::string bytes = test::read_file(zip);
            Digest hasher(*hash_kind_from_name(algorithm));
            hasher.update(bytes);
            std::string hash = hasher.hex();
            for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            manifest["chunks"].push_back(
                {{"name", package}, {"hash", hash}, {"size", bytes.size()}});
            packages[package] = bytes;
        }
    }

    void fail_next(const std::string& package, std::initializer_list<Fault> list) {
        std::lock_guard lock(mutex);
        faults[package].insert(faults[package].end(), list);
    }

    std::vector<std::string> take_requests() {
        std::lock_guard lock(mutex);
        return std::exchange(requested, {});
    }

    static InstallOptions fast(std::chrono::seconds stall = 60s) {
        return {RetryPolicy{3, 50ms, stall}};
    }

    Result<void> install(InstallOptions options = fast()) {
        InstallContext context{client, runtime,
                               [this](const Progress& p) {
                                   host.emit("install-progress", commands::progress_event(p));
                               },
                               options};
        return test::run_sync(runtime,
                              run_install(
                                  context, state->busy_games, "demo",
                                  [this] { return install_folder(*state); }, InstallKind::Install));
    }

    std::vector<Json> progress() {
        std::vector<Json> out;
        for (auto& [name, payload] : host.events()) {
            if (name == "install-progress") out.push_back(payload);
        }
        return out;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (auto& e : progress()) out.push_back(e["message"]);
        return out;
    }

    fs::path game() { return games_dir() / "demo"; }

    const std::map<std::string, std::map<std::string, std::string>> v1 = {
        {"p1.zip", {{"bin/run.sh", "#!/bin/sh\n"}, {"data/a.txt", std::string(40000, 'a')}}},
        {"p2.zip", {{"data/b.txt", std::string(30000, 'b')}}},
        {"p3.zip", {{"data/c.txt", "c"}, {"old/only-v1.txt", "gone later"}}},
    };

    std::mutex mutex;
    Json manifest;
    std::map<std::string, std::string> packages;
    std::map<std::string, std::deque<Fault>> faults;
    std::vector<std::string> requested;
    std::chrono::milliseconds package_delay{0};
    std::string stall_package;
    std::string trickle_package;
    std::atomic<bool> stalled{false};
    test::TestHttpServer server;
    test::ScopedEnv base_env;
};

}  // namespace BraskLauncher::test
