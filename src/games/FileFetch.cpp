#include "games/FileFetch.h"

#include <algorithm>
#include <unordered_map>

#include "archive/EntryDecoder.h"
#include "archive/ZipDirectory.h"
#include "core/CrashPoint.h"
#include "core/Messages.h"
#include "core/Text.h"
#include "platform/Digest.h"
#include "platform/Files.h"

namespace BraskLauncher {
namespace {

// Below this, a package is fetched whole: a few requests cost more than the bytes they save.
constexpr uint64_t kRangedMinimum = 1 << 20;
// A central directory is read into memory; one larger than this is no directory of a game.
constexpr uint64_t kDirectoryLimit = 256ull << 20;
constexpr std::string_view kWriteError = "Errore di scrittura: {}";

using Outcome = FileFetchOutcome;

// Whether the local file is there, with the described size and digest.
bool local_matches(const platform::Folder& game, const GameFile& file) {
    auto [parent, last] = platform::split_last(file.path);
    auto folder = game.open_folder(parent);
    if (!folder) return false;
    auto opened = folder->open_file(last);
    if (!opened) return false;
    auto size = opened->size();
    if (!size || *size != file.size) return false;
    Digest digest(HashKind::Sha256);
    std::vector<char> block(1 << 20);
    while (true) {
        auto read = opened->read(block);
        if (!read) return false;
        if (*read == 0) break;
        digest.update(std::string_view(block.data(), *read));
    }
    return digest.hex() == file.sha256;
}

// The answer head says it holds exactly bytes `first` to `last` of `total`.
bool is_range(long status, const std::optional<http::ContentRange>& range,
              std::optional<uint64_t> length, uint64_t first, uint64_t last, uint64_t total) {
    return status == 206 && range && *range == http::ContentRange{first, last, total} &&
           (!length || *length == last - first + 1);
}

// A small part of the package, whole in memory; nullopt for anything but exactly that part.
Task<std::optional<std::string>> fetch_part(http::Client& client, const std::string& address,
                                            uint64_t first, uint64_t last, uint64_t total) {
    http::Request request = http::Request::get(address, {}, last - first + 1);
    request.range = http::ByteRange{first, last};
    request.stall_limit = std::chrono::seconds(60);
    request.stall_bytes = 1024;
    http::Response answer = co_await client.send(std::move(request));
    if (answer.outcome != http::Outcome::Complete ||
        !is_range(answer.status, answer.content_range, answer.content_length, first, last, total) ||
        answer.body.size() != last - first + 1)
        co_return std::nullopt;
    co_return std::move(answer.body);
}

struct Located {
    const GameFile* file;
    ZipEntryInfo entry;
    uint64_t end;  // one past the last byte of its extent: the next header or the directory
};

// The package's directory, and the entry and extent of each file; nullopt when the server or
// the package do not allow it.
Task<std::optional<std::vector<Located>>> locate(http::Client& client, const std::string& address,
                                                 const Package& package,
                                                 const std::vector<const GameFile*>& files) {
    using Found = std::optional<std::vector<Located>>;
    const uint64_t size = package.size;
    const uint64_t tail_start = size - std::min(size, kZipTailBytes);
    auto tail = co_await fetch_part(client, address, tail_start, size - 1, size);
    if (!tail) co_return Found{};
    auto end = find_zip_end(*tail, size);
    if (!end || end->directory_size > kDirectoryLimit) co_return Found{};
    std::string directory;
    if (end->directory_offset >= tail_start) {
        directory = tail->substr(end->directory_offset - tail_start, end->directory_size);
    } else {
        auto head =
            co_await fetch_part(client, address, end->directory_offset, tail_start - 1, size);
        if (!head) co_return Found{};
        directory = std::move(*head) + *tail;
        directory.resize(std::min<uint64_t>(directory.size(), end->directory_size));
    }
    tail.reset();
    auto entries = read_zip_directory(directory, *end);
    if (!entries) co_return Found{};
    std::vector<uint64_t> starts;
    std::unordered_map<std::string_view, const ZipEntryInfo*> by_name;
    for (const ZipEntryInfo& entry : *entries) {
        starts.push_back(entry.header_offset);
        by_name.emplace(entry.name, &entry);
    }
    std::sort(starts.begin(), starts.end());
    std::vector<Located> located;
    uint64_t bytes = 0;
    for (const GameFile* file : files) {
        auto it = by_name.find(file->path);
        if (it == by_name.end()) co_return Found{};
        const ZipEntryInfo& entry = *it->second;
        auto next = std::upper_bound(starts.begin(), starts.end(), entry.header_offset);
        const uint64_t stop = next == starts.end() ? end->directory_offset : *next;
        // The directory read by range is not covered by the package's digest: a file it calls
        // executable is fetched with the whole package, whose checked entry says so, so that a
        // repair never gives a file more rights than an install would.
        if (stop <= entry.header_offset || stop > end->directory_offset ||
            entry.size != file->size || !EntryDecoder(entry).supported() || entry.owner_executable)
            co_return Found{};
        bytes += stop - entry.header_offset;
        located.push_back({file, entry, stop});
    }
    // Most of the package anyway: one request for all of it is better.
    if (bytes > size / 2) co_return Found{};
    co_return located;
}

enum class Written { Done, Refused, Cancelled };

// One file from its entry's extent, put in place once checked.
Task<Result<Written>> fetch_one(FileFetchContext& c, const std::string& address,
                                const Package& package, const Located& at,
                                const std::string& label) {
    http::Request request = http::Request::get(address);
    request.range = http::ByteRange{at.entry.header_offset, at.end - 1};
    request.stall_limit = std::chrono::seconds(60);
    request.stall_bytes = 1024;
    request.limited = true;
    http::BodyStream stream = c.client.stream(std::move(request));

    auto [parent, last] = platform::split_last(at.file->path);
    std::optional<platform::StagedFile> file;
    EntryDecoder decoder(at.entry);
    Digest digest(HashKind::Sha256);
    bool head_checked = false;
    // An answer without its length is stopped at the extent asked for, as a whole package is
    // stopped at its declared size.
    const uint64_t extent = at.end - at.entry.header_offset;
    uint64_t received = 0;
    while (true) {
        http::BodyStream::Pieces pieces = co_await stream.next();
        if (pieces.end) break;
        if (c.cancelled()) {
            stream.cancel();
            co_return Written::Cancelled;
        }
        if (!head_checked) {
            head_checked = true;
            if (!is_range(stream.status(), stream.content_range(), stream.content_length(),
                          at.entry.header_offset, at.end - 1, package.size)) {
                stream.cancel();
                co_return Written::Refused;
            }
        }
        uint64_t bytes = 0;
        for (const std::string& piece : pieces.data) bytes += piece.size();
        received += bytes;
        if (received > extent) {
            stream.cancel();
            co_return Written::Refused;
        }
        auto written = co_await c.runtime.run_blocking([&]() -> Result<bool> {
            if (!file) {
                auto folder = c.game.make_folders(parent);
                if (!folder)
                    return fail(with_detail(kWriteError, platform::error_text(folder.error())));
                auto staged =
                    folder->stage_file(last, platform::FileMode::Regular, {.staging = &c.staging});
                if (!staged)
                    return fail(with_detail(kWriteError, platform::error_text(staged.error())));
                file.emplace(std::move(*staged));
            }
            std::error_code error;
            for (const std::string& piece : pieces.data) {
                const bool fits = decoder.feed(piece, [&](std::string_view content) {
                    digest.update(content);
                    error = file->write(content);
                    return !error;
                });
                if (error) return fail(with_detail(kWriteError, platform::error_text(error)));
                if (!fits) return false;
            }
            return true;
        });
        if (!written || !*written) stream.cancel();
        if (!written) co_return fail(written.error());
        if (!*written) co_return Written::Refused;
        c.tracker.add(bytes);
        c.tracker.report("download",
                         label + ": " + std::to_string(c.tracker.done() >> 20) + " / " +
                             std::to_string(c.tracker.total() >> 20) + " MB",
                         false);
    }
    if (stream.result().outcome != http::Outcome::Complete || !file || !decoder.complete() ||
        digest.hex() != at.file->sha256)
        co_return Written::Refused;
    crash_point("file-fetched");
    auto committed = co_await c.runtime.run_blocking(
        [&] { return file->commit(platform::Durability::Flushed); });
    if (committed) co_return fail(with_detail(kWriteError, platform::error_text(committed)));
    co_return Written::Done;
}

}  // namespace

std::vector<const GameFile*> files_to_fetch(const Manifest& manifest, uint32_t package,
                                            const platform::Folder& game) {
    std::vector<const GameFile*> needed;
    for (const GameFile& file : manifest.files) {
        if (file.package == package && !local_matches(game, file)) needed.push_back(&file);
    }
    return needed;
}

bool worth_ranges(const Manifest& manifest, uint32_t package,
                  const std::vector<const GameFile*>& files) {
    if (manifest.packages[package].size < kRangedMinimum || files.empty()) return false;
    size_t in_package = 0;
    for (const GameFile& file : manifest.files) in_package += file.package == package;
    return files.size() < in_package;
}

Task<Result<FileFetchOutcome>> fetch_files(FileFetchContext context, std::string address,
                                           const Package& package,
                                           std::vector<const GameFile*> files, std::string label) {
    auto located = co_await locate(context.client, address, package, files);
    if (!located) co_return Outcome::WholePackage;
    for (const Located& at : *located) {
        if (context.cancelled()) co_return fail(std::string(messages::kInstallCancelled));
        auto written = co_await fetch_one(context, address, package, at, label);
        if (!written) co_return fail(written.error());
        if (*written == Written::Cancelled)
            co_return fail(std::string(messages::kInstallCancelled));
        if (*written == Written::Refused) co_return Outcome::WholePackage;
    }
    co_return Outcome::Done;
}

}  // namespace BraskLauncher
