#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "service/PublisherSignature.h"

namespace BraskLauncher::pack {

struct PublishOptions {
    std::filesystem::path www;  // the service's published folder
    std::string base_url;       // the service's base address, as the launcher uses it
    std::string id;
    std::string name;
    std::string version;
    std::string executable;
    std::vector<std::string> launch_args;
    std::string hash = "xxh64";  // or "sha256"
    uint64_t package_size = 64ull << 20;
    std::string description;
    std::filesystem::path cover;
    std::filesystem::path icon;
    std::vector<std::string> tags;
    std::string status;
    std::filesystem::path source;
    // With a key, every document written gets its signature beside it, expiring in so many days.
    std::optional<service::signing::SecretKey> signing_key;
    int expires_days = 365;
    // While changing keys: the key being replaced, whose signatures the new ones may follow.
    std::optional<service::signing::PublicKey> previous_key;
};

// A file of the game, by its path relative to the source folder ("/" separated).
struct SourceFile {
    std::string relative;
    std::filesystem::path path;
    uint64_t size = 0;
    bool executable = false;
};

// Input the tool refuses (exit status 2), as opposed to a failure while writing (status 1).
struct Refusal {
    std::string message;
};

// Lists the game's files in a stable order; refuses names the launcher would not accept and links
// that lead out of the folder.
std::expected<std::vector<SourceFile>, Refusal> scan_source(const std::filesystem::path& source);

// Groups files into packages of at most about `package_size` bytes. Files keep the package they had
// in the previous publication (given as lists of paths, one per package), so changing one file
// changes only the package that holds it; new files go into new packages.
using Grouping = std::vector<std::vector<std::string>>;
std::vector<std::vector<SourceFile>> plan_packages(const std::vector<SourceFile>& files,
                                                   uint64_t package_size,
                                                   const Grouping& previous = {});

// Writes one package: entries in the given order, fixed times, deflate or stored.
Result<void> write_package(const std::vector<SourceFile>& files,
                           const std::filesystem::path& target);

// Reported after each package is written: packages and the game's bytes packed so far.
struct PackProgress {
    size_t packages_done = 0;
    size_t packages = 0;
    uint64_t bytes_done = 0;
    uint64_t bytes = 0;
    std::string package;
};
using ProgressFn = std::function<void(const PackProgress&)>;

// The whole publication: packages, manifest.json and the game's entry in games.json.
std::expected<void, Refusal> check_options(const PublishOptions& options);
Result<void> publish(const PublishOptions& options, const std::vector<SourceFile>& files,
                     const ProgressFn& progress);

struct LauncherOptions {
    std::filesystem::path www;
    std::string version;
    std::string base_url;
    std::vector<std::string> changelog;
    std::filesystem::path build;  // the launcher's files, the executable at the top
    std::optional<service::signing::SecretKey> signing_key;
    int expires_days = 365;
    // While changing keys: the key being replaced, whose signatures the new ones may follow.
    std::optional<service::signing::PublicKey> previous_key;
};

// Packs a launcher build into an update package and writes "launcher_version.json" with the
// package's address and SHA-256.
std::expected<void, Refusal> check_launcher_options(const LauncherOptions& options);
Result<void> publish_launcher(const LauncherOptions& options, const std::vector<SourceFile>& files);

}  // namespace BraskLauncher::pack
