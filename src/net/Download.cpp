#include "net/Download.h"

#include <asio/steady_timer.hpp>

namespace BraskLauncher {
namespace {

using Failure = DownloadFailure;
using Outcome = std::expected<Downloaded, Failure>;

Failure failure(Failure::Kind kind) {
    return Failure{kind, 0, {}};
}

Task<Outcome> attempt(http::Client& client, Runtime& runtime, const DownloadJob& job) {
    http::Request request = http::Request::get(job.url);
    request.stall_limit = job.retry.stall;
    request.stall_bytes = job.retry.stall_bytes;
    request.piece_size = job.piece_size;
    request.allow_redirect = job.allow_redirect;
    http::BodyStream stream = client.stream(std::move(request));

    std::optional<platform::StagedFile> file;
    std::optional<Digest> digest;
    if (job.digest) digest.emplace(job.digest->kind);
    auto open_file = [&]() -> std::error_code {
        if (file) return {};
        auto staged = job.folder->stage_file(job.name, job.mode);
        if (!staged) return staged.error();
        file.emplace(std::move(*staged));
        return {};
    };

    uint64_t received = 0;
    while (true) {
        http::BodyStream::Pieces pieces = co_await stream.next();
        if (pieces.end) break;
        if (job.cancelled && job.cancelled()) {
            stream.cancel();
            co_return std::unexpected(failure(Failure::Kind::Cancelled));
        }
        if (!http::is_success(stream.status())) {
            // An error page is not the file: the status is all that matters.
            stream.cancel();
            co_return std::unexpected(Failure{Failure::Kind::BadStatus, stream.status(), {}});
        }
        for (const std::string& piece : pieces.data) received += piece.size();
        const auto announced = stream.content_length();
        if (job.max_bytes &&
            (received > job.max_bytes || (announced && *announced > job.max_bytes))) {
            // Longer than it can be: stopped before the excess reaches the disk.
            stream.cancel();
            co_return std::unexpected(failure(Failure::Kind::Mismatch));
        }
        uint64_t bytes = 0;
        std::error_code error = co_await runtime.run_blocking([&]() -> std::error_code {
            if (auto opened = open_file()) return opened;
            for (const std::string& piece : pieces.data) {
                if (digest) digest->update(piece);
                if (auto written = file->write(piece)) return written;
                bytes += piece.size();
            }
            return {};
        });
        if (error) {
            stream.cancel();
            co_return std::unexpected(Failure{Failure::Kind::WriteFailed, 0, error});
        }
        if (job.on_bytes) job.on_bytes(bytes, stream.content_length());
    }

    http::Response result = stream.result();
    if (result.outcome == http::Outcome::NoAnswer)
        co_return std::unexpected(failure(Failure::Kind::NoAnswer));
    if (!result.status_ok())
        co_return std::unexpected(Failure{Failure::Kind::BadStatus, result.status, {}});
    if (result.outcome != http::Outcome::Complete)
        co_return std::unexpected(failure(Failure::Kind::BodyBroken));

    std::string hex = digest ? digest->hex() : std::string();
    if (job.digest && !job.digest->matches(hex))
        co_return std::unexpected(failure(Failure::Kind::Mismatch));
    auto committed =
        co_await runtime.run_blocking([&]() -> platform::SysResult<platform::InputFile> {
            if (auto opened = open_file()) return std::unexpected(opened);  // an empty body
            return file->commit_and_reopen(platform::Durability::Cached);
        });
    if (!committed)
        co_return std::unexpected(Failure{Failure::Kind::WriteFailed, 0, committed.error()});
    co_return Downloaded{std::move(*committed), std::move(hex)};
}

}  // namespace

Task<std::expected<Downloaded, DownloadFailure>> download(http::Client client, Runtime& runtime,
                                                          DownloadJob job) {
    std::optional<Failure> last;
    for (unsigned n = 1; n <= std::max(1u, job.retry.attempts); ++n) {
        Outcome outcome = co_await attempt(client, runtime, job);
        if (outcome) co_return outcome;
        last = outcome.error();
        if (n >= job.retry.attempts || last->kind == DownloadFailure::Kind::Cancelled) break;
        if (job.on_retry) job.on_retry(n, *last);
        asio::steady_timer timer(co_await asio::this_coro::executor, job.retry.wait);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return std::unexpected(*last);
}

}  // namespace BraskLauncher
