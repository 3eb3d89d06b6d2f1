#include "net/Download.h"

#include <asio/steady_timer.hpp>
#include <vector>

namespace BraskLauncher {
namespace {

using Failure = DownloadFailure;
using Outcome = std::expected<Downloaded, Failure>;

Failure failure(Failure::Kind kind) {
    return Failure{kind, 0, {}};
}

std::optional<Digest> fresh_digest(const DownloadJob& job) {
    if (!job.digest) return std::nullopt;
    return Digest(job.digest->kind);
}

// The bytes a cut attempt left under the partial name, fed to the digest again; 0 when there are
// none or they cannot be used (the digest is then fresh).
uint64_t reread_partial(const DownloadJob& job, std::optional<Digest>& digest) {
    // Only a plain file with no other name can be continued (writing on would change the other
    // name's file too, a backup's say): anything else there is dropped, by its name alone, and
    // the package fetched from its first byte.
    const platform::EntryInfo kept = job.folder->entry(job.partial_name);
    if (kept.kind == platform::EntryKind::Missing) return 0;
    if (kept.kind != platform::EntryKind::File || kept.link_count != 1) {
        (void)job.folder->remove_file(job.partial_name);
        return 0;
    }
    auto file = job.folder->open_file(job.partial_name);
    if (!file) return 0;
    std::vector<char> block(1 << 20);
    uint64_t bytes = 0;
    while (true) {
        auto read = file->read(block);
        if (!read || (job.max_bytes && bytes + *read > job.max_bytes)) {
            digest = fresh_digest(job);
            return 0;
        }
        if (*read == 0) return bytes;
        if (digest) digest->update(std::string_view(block.data(), *read));
        bytes += *read;
    }
}

// Whether an answer to `Range: bytes=from-` continues the file exactly where it was cut.
bool continues_at(const http::BodyStream& stream, uint64_t from, uint64_t max_bytes) {
    if (stream.status() != 206) return false;
    const auto range = stream.content_range();
    if (!range || range->first != from) return false;
    if (range->total &&
        (range->last + 1 != *range->total || (max_bytes && *range->total > max_bytes)))
        return false;
    const auto length = stream.content_length();
    return !length || *length == range->last - range->first + 1;
}

// One exchange. `from` bytes of the partial file are already hashed into `digest`; when the
// server does not continue after them, `restart` is set and nothing is written.
Task<Outcome> exchange(http::Client& client, Runtime& runtime, const DownloadJob& job,
                       uint64_t from, std::optional<Digest>& digest, bool& restart) {
    http::Request request = http::Request::get(job.url);
    request.stall_limit = job.retry.stall;
    request.stall_bytes = job.retry.stall_bytes;
    request.piece_size = job.piece_size;
    request.allow_redirect = job.allow_redirect;
    request.limited = job.limited;
    if (from > 0) request.range = http::ByteRange{from, std::nullopt};
    http::BodyStream stream = client.stream(std::move(request));

    const bool partial = !job.partial_name.empty();
    std::optional<platform::StagedFile> file;
    uint64_t resume_at = 0;  // decided by the answer's head
    auto open_file = [&]() -> std::error_code {
        if (file) return {};
        platform::StageOptions options;
        if (partial) {
            options.temp_name = job.partial_name;
            options.keep_uncommitted = true;
            if (resume_at > 0) options.resume_at = resume_at;
        }
        auto staged = job.folder->stage_file(job.name, job.mode, options);
        if (!staged) return staged.error();
        file.emplace(std::move(*staged));
        return {};
    };

    uint64_t received = 0;
    bool head_seen = false;
    while (true) {
        http::BodyStream::Pieces pieces = co_await stream.next();
        if (pieces.end) break;
        if (job.cancelled && job.cancelled()) {
            stream.cancel();
            co_return std::unexpected(failure(Failure::Kind::Cancelled));
        }
        if (!head_seen) {
            head_seen = true;
            if (from > 0 && continues_at(stream, from, job.max_bytes)) {
                resume_at = received = from;
                if (job.on_bytes) job.on_bytes(from, stream.content_length());
            } else if (from > 0 && stream.status() == 200) {
                digest = fresh_digest(job);  // the whole file again, from its first byte
            } else if (from > 0 && (stream.status() == 206 || stream.status() == 416)) {
                // Another range, or none left to give: the kept bytes are not continued.
                stream.cancel();
                restart = true;
                co_return std::unexpected(failure(Failure::Kind::BadStatus));
            }
        }
        if (!http::is_success(stream.status())) {
            // An error page is not the file: the status is all that matters.
            stream.cancel();
            co_return std::unexpected(Failure{Failure::Kind::BadStatus, stream.status(), {}});
        }
        for (const std::string& piece : pieces.data) received += piece.size();
        const auto announced = stream.content_length();
        if (job.max_bytes &&
            (received > job.max_bytes || (announced && resume_at + *announced > job.max_bytes))) {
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
        stream.give_back(std::move(pieces.data));
        if (job.on_bytes) job.on_bytes(bytes, stream.content_length());
    }

    http::Response result = stream.result();
    if (result.outcome == http::Outcome::NoAnswer)
        co_return std::unexpected(failure(Failure::Kind::NoAnswer));
    if (!head_seen && from > 0 && (result.status == 206 || result.status == 416)) {
        restart = true;  // an empty answer that does not continue the file
        co_return std::unexpected(failure(Failure::Kind::BadStatus));
    }
    if (!result.status_ok())
        co_return std::unexpected(Failure{Failure::Kind::BadStatus, result.status, {}});
    if (result.outcome != http::Outcome::Complete)
        co_return std::unexpected(failure(Failure::Kind::BodyBroken));
    if (from > 0 && !head_seen) digest = fresh_digest(job);  // a whole, empty file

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

Task<Outcome> attempt(http::Client& client, Runtime& runtime, const DownloadJob& job) {
    std::optional<Digest> digest = fresh_digest(job);
    uint64_t kept = 0;
    if (!job.partial_name.empty()) {
        kept = co_await runtime.run_blocking([&] { return reread_partial(job, digest); });
    }
    bool restart = false;
    Outcome outcome = co_await exchange(client, runtime, job, kept, digest, restart);
    if (restart) {
        digest = fresh_digest(job);
        outcome = co_await exchange(client, runtime, job, 0, digest, restart);
    }
    if (!outcome && outcome.error().kind == Failure::Kind::Mismatch && !job.partial_name.empty()) {
        // Damaged bytes are not worth continuing.
        co_await runtime.run_blocking([&] { return job.folder->remove_file(job.partial_name); });
    }
    co_return outcome;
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
