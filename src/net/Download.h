#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "core/Runtime.h"
#include "net/CheckedTransfer.h"
#include "net/HttpClient.h"
#include "platform/Digest.h"
#include "platform/Folder.h"

namespace BraskLauncher::net {

// How often and how patiently a download is tried.
struct RetryPolicy {
    unsigned attempts = 1;
    std::chrono::milliseconds wait{0};  // between two attempts
    // A transfer that moves no byte for this long counts as a broken connection; zero: never.
    std::chrono::seconds stall{60};
    // Fewer bytes than this within `stall` is a stall too: a trickle never ends an install.
    long stall_bytes = 1024;
};

// One download: a GET whose body goes to a file staged in a folder, checked against a digest
// and only then given its name. A failed or refused file never takes the name.
struct DownloadJob {
    // A body longer than `max_bytes` (announced or received) is damaged: the attempt stops there
    // and fails as a mismatch. A nullopt digest is accepted unchecked.
    DownloadJob(std::string url, const platform::Folder& folder, std::string name,
                uint64_t max_bytes, std::optional<ExpectedDigest> digest)
        : url(std::move(url)),
          folder(&folder),
          name(std::move(name)),
          max_bytes(max_bytes),
          digest(std::move(digest)) {}

    std::string url;
    const platform::Folder* folder;
    std::string name;  // the file's name in `folder` once complete and checked
    uint64_t max_bytes;
    std::optional<ExpectedDigest> digest;
    platform::FileMode mode = platform::FileMode::Regular;
    RetryPolicy retry;
    std::function<bool(std::string_view)> allow_redirect;  // nullopt: every redirect is followed
    // Asked as the bytes arrive: true stops the download.
    std::function<bool()> cancelled;
    // When set, the body is staged under this name in `folder` and a body cut short stays there:
    // the next attempt, in this run or a later one, hashes what is there again and asks only for
    // the rest (a range). A server that does not answer with exactly that range sends the whole
    // file again. Without it, an unfinished file is dropped.
    std::string partial_name;
    // Counts against the client's download limit.
    bool limited = true;
    long piece_size = 512L * 1024;

    // Progress, on the task's thread: bytes added to the file (those of a cut attempt that are
    // continued count once, when the server agrees to continue) and the announced length.
    std::function<void(uint64_t piece, std::optional<uint64_t> length)> on_bytes;
    // After a failed attempt that will be tried again, before the wait.
    std::function<void(unsigned attempt, const TransferFailure& failure)> on_retry;
};

// The committed file, open for reading from its first byte: the very bytes that were checked.
struct Downloaded {
    platform::InputFile file;
    std::string hex;  // the digest that was computed, when one was expected
};

// Runs the attempts of a job, each a checked transfer into the staged file. Gives the last
// failure when every attempt failed.
Task<std::expected<Downloaded, TransferFailure>> download(http::Client client, Runtime& runtime,
                                                          DownloadJob job);

}  // namespace BraskLauncher::net
