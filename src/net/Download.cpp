#include "net/Download.h"

#include <asio/steady_timer.hpp>
#include <vector>

namespace BraskLauncher::net {
namespace {

using Failure = TransferFailure;
using Outcome = std::expected<Downloaded, Failure>;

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
        if (!read || bytes + *read > job.max_bytes) {
            digest = fresh_digest(job);
            return 0;
        }
        if (*read == 0) return bytes;
        if (digest) digest->update(std::string_view(block.data(), *read));
        bytes += *read;
    }
}

// One exchange, continuing after the `from` bytes kept (already hashed into `kept`).
Task<Outcome> exchange(http::Client& client, Runtime& runtime, const DownloadJob& job,
                       uint64_t from, std::optional<Digest> kept) {
    auto transfer =
        CheckedTransfer::rest(job.url, from, std::move(kept), job.max_bytes, job.digest);
    http::Request& request = transfer.request();
    request.stall_limit = job.retry.stall;
    request.stall_bytes = job.retry.stall_bytes;
    request.piece_size = job.piece_size;
    request.allow_redirect = job.allow_redirect;
    request.limited = job.limited;
    transfer.cancelled = job.cancelled;
    transfer.on_bytes = job.on_bytes;
    // The staged file: continued after the kept bytes when the server continues them, replaced
    // otherwise.
    StagedFileSink sink([&job](uint64_t at) {
        platform::StageOptions options;
        if (!job.partial_name.empty()) {
            options.temp_name = job.partial_name;
            options.keep_uncommitted = true;
            if (at > 0) options.resume_at = at;
        }
        return job.folder->stage_file(job.name, job.mode, options);
    });
    auto transferred = co_await transfer.run(client, runtime, sink);
    if (!transferred) co_return std::unexpected(transferred.error());
    auto committed = co_await runtime.run_blocking(
        [&] { return sink.file->commit_and_reopen(platform::Durability::Cached); });
    if (!committed)
        co_return std::unexpected(Failure{Failure::Kind::WriteFailed, 0, committed.error()});
    co_return Downloaded{std::move(*committed), std::move(transferred->hex)};
}

Task<Outcome> attempt(http::Client& client, Runtime& runtime, const DownloadJob& job) {
    std::optional<Digest> digest = fresh_digest(job);
    uint64_t kept = 0;
    if (!job.partial_name.empty()) {
        kept = co_await runtime.run_blocking([&] { return reread_partial(job, digest); });
    }
    Outcome outcome = co_await exchange(client, runtime, job, kept, std::move(digest));
    if (!outcome && outcome.error().kind == Failure::Kind::OtherBytes && kept > 0) {
        // The kept bytes are not continued: the whole file again.
        outcome = co_await exchange(client, runtime, job, 0, std::nullopt);
    }
    if (!outcome && outcome.error().kind == Failure::Kind::Mismatch && !job.partial_name.empty()) {
        // Damaged bytes are not worth continuing.
        co_await runtime.run_blocking([&] { return job.folder->remove_file(job.partial_name); });
    }
    co_return outcome;
}

}  // namespace

Task<std::expected<Downloaded, TransferFailure>> download(http::Client client, Runtime& runtime,
                                                          DownloadJob job) {
    std::optional<Failure> last;
    for (unsigned n = 1; n <= std::max(1u, job.retry.attempts); ++n) {
        Outcome outcome = co_await attempt(client, runtime, job);
        if (outcome) co_return outcome;
        last = outcome.error();
        if (n >= job.retry.attempts || last->kind == Failure::Kind::Cancelled) break;
        if (job.on_retry) job.on_retry(n, *last);
        asio::steady_timer timer(co_await asio::this_coro::executor, job.retry.wait);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return std::unexpected(*last);
}

}  // namespace BraskLauncher::net
