/*
 * Plays a publishing service on a loopback HTTP server for install tests and makes its answers go
 * wrong on demand. A test fills the manifest and packages through publish, queues faults per
 * package with fail_next, then runs install and looks at the result, the emitted progress and the
 * recorded requests. Requests reach answer on the server's connection threads; it serves the
 * catalogue, the manifest or a package, and hands a request with a usable Range header to
 * answer_range. The test thread and those threads share the fields at the end of the class,
 * guarded by one mutex except for the atomic counters and flags.
 */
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

// What a package answer does wrong. The range faults answer a range request (and are kept for
// one otherwise): with other bytes than asked, with a Content-Range that is not the one asked, or
// with the right range whose bytes are damaged.
enum class Fault {
    // The order matters: answer compares with OtherRange, so the values before it are the faults a
    // whole answer can act out, and a new fault of that kind has to be placed before it too.
    NotFound,
    ServerError,
    CutBody,
    Damaged,
    OtherRange,
    WrongLength,
    WrongBytes,
    Endless,            // the range said right, no length, and bytes on and on
    ExecutableClaimed,  // the central directory read by range calls every file executable
    Honest,             // no fault: this answer is right
};

// "bytes=first-" or "bytes=first-last", as a package request asks for a part.
inline std::optional<std::pair<uint64_t, std::optional<uint64_t>>> asked_range(
    const TestRequest& r) {
    // The server stores header names in lower case, so this finds the header however the client
    // wrote it.
    auto it = r.headers.find("range");
    if (it == r.headers.end() || !it->second.starts_with("bytes=")) return std::nullopt;
    std::string spec = it->second.substr(6);
    size_t dash = spec.find('-');
    // The suffix form "bytes=-500" has its dash at 0 and counts as no range, so the whole package
    // is sent. "bytes=0-99" gives 0 and 99; "bytes=100-" gives 100 and no last byte.
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    uint64_t first = std::stoull(spec.substr(0, dash));
    std::optional<uint64_t> last;
    if (dash + 1 < spec.size()) last = std::stoull(spec.substr(dash + 1));
    return std::pair{first, last};
}

// A service publishing one game, "demo", whose packages and manifest the test can change and
// whose package answers can be made to fail.
class PublishedGame : public AppFixture {
  protected:
    // The handler is called on server threads and reaches this object through the captured
    // pointer, so the fixture must not move while the server lives.
    PublishedGame()
        : server([this](const TestRequest& r) { return answer(r); }),
          // The launcher programs a test starts find the service as a player's would.
          program_env("TANDREL_BASE_URL", server.base_url()) {
        service_url = server.base_url();
    }

    // Runs on a connection's thread and holds the mutex until the reply is built. Delays are only
    // noted in the reply and waited out by the server afterwards, so a slow answer does not block
    // the other requests or the test's own calls. The helpers called from here must not take the
    // mutex, which is not recursive.
    TestReply answer(const TestRequest& r) {
        std::lock_guard lock(mutex);
        if (r.target == "/games.json") {
            ++catalogue_asked;
            // The base URL points back to this server, so the manifest and package requests for
            // the game arrive here as well.
            return TestReply{.body = R"([{"id":"demo","name":"Demo","baseUrl":")" +
                                     server.base_url() + R"(/g/demo"}])",
                             .head_delay = catalogue_delay};
        }
        if (r.target == "/g/demo/manifest.json") return TestReply{.body = manifest.dump()};
        // Only the last part of the path counts: "/g/demo/p1.zip" asks for "p1.zip".
        std::string name = r.target.substr(r.target.rfind('/') + 1);
        auto it = packages.find(name);
        if (it == packages.end()) return TestReply{.status = 404, .body = "no"};
        // Noted before a fault is chosen, so failed attempts are recorded too; a name that is not
        // published is not.
        requested.push_back(name);
        // With serve_ranges off the Range header is ignored and the client gets the whole package
        // with status 200.
        const auto range = serve_ranges ? asked_range(r) : std::nullopt;
        if (range) return answer_range(name, it->second, range->first, range->second);
        auto& queue = faults[name];
        if (!queue.empty() && queue.front() == Fault::Honest) queue.pop_front();
        // A range fault at the front stays queued, and this whole answer goes out as usual.
        if (!queue.empty() && queue.front() < Fault::OtherRange) {
            Fault fault = queue.front();
            queue.pop_front();
            switch (fault) {
                case Fault::NotFound:
                    return TestReply{.status = 404, .body = "not here"};
                case Fault::ServerError:
                    return TestReply{.status = 500, .body = "oops"};
                case Fault::CutBody:
                    return TestReply{.body = it->second, .cut_body = true, .body_sent = &body_sent};
                case Fault::Damaged: {
                    std::string bad = it->second;
                    // Flips bits of one byte in the middle: the length still agrees, so only a
                    // check of the content can notice it.
                    bad[bad.size() / 2] ^= 0x55;
                    return TestReply{.body = bad, .content_type = "application/zip"};
                }
                default:
                    break;
            }
        }
        if (name == trickle_package) {
            return TestReply{.body = it->second,
                             .content_type = "application/zip",
                             .trickle = trickle_pace,
                             .trickle_step = trickle_step,
                             .body_sent = &body_sent};
        }
        // The head goes out at once and the body would follow after 60 s. The flag tells a waiting
        // test that the request has come in.
        if (name == stall_package) {
            stalled = true;
            return TestReply{
                .body = it->second, .content_type = "application/zip", .body_delay = 60s};
        }
        return TestReply{.body = it->second,
                         .content_type = "application/zip",
                         .head_delay = package_delay,
                         .body_sent = &body_sent};
    }

    // A 206 with the bytes asked for (or a 416), unless a range fault says otherwise.
    TestReply answer_range(const std::string& name, const std::string& bytes, uint64_t first,
                           std::optional<uint64_t> last) {
        // Reads "p1.zip 0-99", or "p1.zip 100-" when no last byte was given. Ranges answered with
        // 416 are listed too.
        ranges.push_back(name + " " + std::to_string(first) + "-" +
                         (last ? std::to_string(*last) : std::string()));
        const uint64_t size = bytes.size();
        // A start at or past the end leaves the fault queue untouched.
        if (first >= size) {
            return TestReply{.status = 416,
                             .body = "",
                             .headers = {{"Content-Range", "bytes */" + std::to_string(size)}}};
        }
        // The last byte is inclusive and cut to the package: for 1000 bytes, a request for
        // 900-1999 gives end 999 and a part of 100 bytes.
        uint64_t end = std::min(last.value_or(size - 1), size - 1);
        std::string part = bytes.substr(first, end - first + 1);
        std::string said = std::to_string(first) + "-" + std::to_string(end);
        auto& queue = faults[name];
        if (!queue.empty()) {
            Fault fault = queue.front();
            queue.pop_front();
            if (fault == Fault::Honest) {
                // as asked
            } else if (fault == Fault::OtherRange && first > 0) {
                // For 100-199 this sends bytes 99 to 198 under a Content-Range of 100-199. The
                // length agrees, so the header does not show the shift.
                part = bytes.substr(first - 1, end - first + 1);  // one byte early, said right
            } else if (fault == Fault::WrongLength) {
                // Header and body agree with each other but not with the request: for 100-199 the
                // reply says 101-199 and carries 99 bytes.
                said = std::to_string(first + 1) + "-" + std::to_string(end);
                part.erase(0, 1);
            } else if (fault == Fault::WrongBytes) {
                part[part.size() / 2] ^= 0x55;
            } else if (fault == Fault::ExecutableClaimed) {
                // Made on Unix, mode 0100755, in every directory record of the part.
                for (size_t at = part.find("PK\x01\x02");
                     at != std::string::npos && at + 46 <= part.size();
                     at = part.find("PK\x01\x02", at + 4)) {
                    // Offsets count from the record's signature; 46 is the fixed size of a record,
                    // so one cut off by the end of the part is left alone. Byte 5 is the system
                    // the entry was made on, and bytes 38 to 41 are the external attributes, low
                    // byte first: ED 81 in the upper half reads 0x81ED, which is octal 0100755.
                    part[at + 5] = 3;
                    part[at + 38] = 0;
                    part[at + 39] = 0;
                    part[at + 40] = static_cast<char>(0xED);
                    part[at + 41] = static_cast<char>(0x81);
                }
            } else if (fault == Fault::Endless) {
                return TestReply{
                    .status = 206,
                    .body = part,
                    .content_type = "application/zip",
                    .headers = {{"Content-Range", "bytes " + said + "/" + std::to_string(size)}},
                    .body_sent = &body_sent,
                    .endless = true};
            } else if (fault == Fault::CutBody) {
                // The length header names the full part, but the server closes the connection
                // after half of it.
                return TestReply{
                    .status = 206,
                    .body = part,
                    .content_type = "application/zip",
                    .headers = {{"Content-Range", "bytes " + said + "/" + std::to_string(size)}},
                    .cut_body = true,
                    .body_sent = &body_sent};
            } else {
                // Put back because answer_whole_instead reads and removes the front of the queue
                // itself.
                queue.push_front(fault);  // a fault of a whole answer waits for one
                return answer_whole_instead(name, bytes);
            }
        }
        return TestReply{
            .status = 206,
            .body = part,
            .content_type = "application/zip",
            .headers = {{"Content-Range", "bytes " + said + "/" + std::to_string(size)}},
            .trickle = name == trickle_package ? trickle_pace : 0ms,
            .trickle_step = trickle_step,
            .body_sent = &body_sent};
    }

    // Answers a range request without a range. The caller holds the mutex, and the package's queue
    // must not be empty. What is neither NotFound nor ServerError gets the unchanged package with
    // status 200, for instance OtherRange for a part that starts at byte 0, where no earlier byte
    // exists.
    TestReply answer_whole_instead(const std::string& name, const std::string& bytes) {
        auto& queue = faults[name];
        Fault fault = queue.front();
        queue.pop_front();
        switch (fault) {
            case Fault::NotFound:
                return TestReply{.status = 404, .body = "not here"};
            case Fault::ServerError:
                return TestReply{.status = 500, .body = "oops"};
            default:
                return TestReply{
                    .body = bytes, .content_type = "application/zip", .body_sent = &body_sent};
        }
    }

    // Publishes packages of the given files; each package name maps to its files.
    void publish(const std::string& version,
                 const std::map<std::string, std::map<std::string, std::string>>& content,
                 const std::string& algorithm = "xxh64", bool describe_files = false) {
        // Held throughout, so a request sees either the old version or the new one, never a
        // mixture. Queued faults and recorded requests carry over to the new version.
        std::lock_guard lock(mutex);
        // The executable is fixed, so content meant to be started has to include "bin/run.sh".
        manifest = {{"version", version},          {"executable", "bin/run.sh"},
                    {"launchArgs", Json::array()}, {"hashAlgorithm", algorithm},
                    {"chunks", Json::array()},     {"fileMap", Json::object()}};
        packages.clear();
        for (const auto& [package, files] : content) {
            std::vector<test::ZipEntry> entries;
            for (const auto& [path, data] : files) {
                entries.push_back({path, data});
                // If two packages hold the same path, the one later in name order is entered here.
                manifest["fileMap"][path] = package;
                if (describe_files) {
                    // File descriptions use SHA-256 whatever algorithm the packages are hashed
                    // with.
                    Digest sha(HashKind::Sha256);
                    sha.update(data);
                    manifest["files"][path] = service::file_description(data.size(), sha.hex());
                }
            }
            auto zip = home.path() / "pkg.zip";
            EXPECT_TRUE(test::write_zip(zip, entries));
            std::string bytes = test::read_file(zip);
            // The hash covers the zip file's bytes, not the files in it. The algorithm must be a
            // name hash_kind_from_name knows, as its result is dereferenced unchecked.
            Digest hasher(*hash_kind_from_name(algorithm));
            hasher.update(bytes);
            std::string hash = hasher.hex();
            // The package hash is published in upper case, while the file hashes above stay as
            // hex() gives them. The cast keeps toupper within its allowed range.
            for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            manifest["chunks"].push_back(
                {{"name", package}, {"hash", hash}, {"size", bytes.size()}});
            packages[package] = bytes;
        }
    }

    // Adds to the end of the package's queue, and an answer that acts on a fault uses it up. For
    // range requests, Honest then WrongBytes gives one right part and then a damaged one.
    void fail_next(const std::string& package, std::initializer_list<Fault> list) {
        std::lock_guard lock(mutex);
        faults[package].insert(faults[package].end(), list);
    }

    // Takes and empties the list in one step, so the next call returns only what was asked for
    // since.
    std::vector<std::string> take_requests() {
        std::lock_guard lock(mutex);
        return std::exchange(requested, {});
    }

    static games::InstallOptions fast(std::chrono::seconds stall = 60s) {
        return {net::RetryPolicy{3, 50ms, stall}};
    }

    // Runs the install pipeline for "demo" to its end and returns its result. The publisher in
    // state must be set before the call.
    Result<void> install(games::InstallOptions options = fast()) {
        games::InstallContext context{client, *state->publisher, runtime,
                                      [this](const games::Progress& p) {
                                          // Sent under the event name that progress() filters for,
                                          // which is how a test gets the steps back.
                                          host.emit("install-progress",
                                                    app::commands::progress_event(p));
                                      },
                                      options};
        return test::run_sync(runtime, games::run_install(
                                           context, state->busy_games, "demo",
                                           [this] { return app::install_folder(*state); },
                                           games::InstallKind::Install));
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

    // Two packages with larger files and a small one, so tests can tell them apart by size; p1.zip
    // carries the executable that publish names.
    const std::map<std::string, std::map<std::string, std::string>> v1 = {
        {"p1.zip", {{"bin/run.sh", "#!/bin/sh\n"}, {"data/a.txt", std::string(40000, 'a')}}},
        {"p2.zip", {{"data/b.txt", std::string(30000, 'b')}}},
        {"p3.zip", {{"data/c.txt", "c"}, {"old/only-v1.txt", "gone later"}}},
    };

    // Guards the plain fields below, which answer reads on server threads. A test that sets one
    // directly should do so before requests can arrive, or with the mutex held.
    std::mutex mutex;
    Json manifest;
    std::map<std::string, std::string> packages;
    std::map<std::string, std::deque<Fault>> faults;
    std::vector<std::string> requested;
    std::chrono::milliseconds package_delay{0};
    std::chrono::milliseconds catalogue_delay{0};
    std::atomic<int> catalogue_asked{0};
    std::string stall_package;
    std::string trickle_package;
    // With the defaults a trickled body moves one byte every 100 ms, about 10 bytes a second.
    std::chrono::milliseconds trickle_pace{100};
    size_t trickle_step = 1;
    bool serve_ranges = true;         // answer a Range header as a static server does
    std::vector<std::string> ranges;  // "package first-last" of each range asked for
    // Atomic because the server adds to it while sending, after answer has returned and let go of
    // the mutex.
    std::atomic<uint64_t> body_sent{0};
    std::atomic<bool> stalled{false};
    // Declared after the state its handler uses: members are destroyed in reverse order, so the
    // server has joined its threads before the mutex, queues and counters go. program_env needs
    // the server's address and therefore comes after it.
    test::TestHttpServer server;
    test::ScopedEnv program_env;
};

}  // namespace BraskLauncher::test
