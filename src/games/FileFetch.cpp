#include "games/FileFetch.h"

#include <algorithm>
#include <unordered_map>

#include "archive/EntryDecoder.h"
#include "archive/PackageCheck.h"
#include "archive/ZipDirectory.h"
#include "core/CrashPoint.h"
#include "core/Messages.h"
#include "core/Text.h"
#include "net/CheckedTransfer.h"
#include "platform/Digest.h"
#include "platform/Files.h"

namespace BraskLauncher::games {
namespace {

// Below this, a package is fetched whole: a few requests cost more than the bytes they save.
constexpr uint64_t kRangedMinimum = 1 << 20;
// A central directory is read into memory; one larger than this is no directory of a game.
constexpr uint64_t kDirectoryLimit = 256ull << 20;
constexpr std::string_view kWriteError = "Errore di scrittura: {}";

using Outcome = FileFetchOutcome;

// Whether the local file is there, with the described size and digest.
bool local_matches(const platform::Folder& game, const service::GameFile& file) {
    auto [parent, last] = platform::split_last(file.path);
    auto folder = game.open_folder(parent);
    if (!folder) return false;
    auto opened = folder->open_file(last);
    if (!opened) return false;
    auto size = opened->size();
    if (!size || *size != file.size) return false;
    return archive::holds_digest(*opened, ExpectedDigest{HashKind::Sha256, file.sha256});
}

// Bytes that refuse more than a stall ends at once, as a package's download does.
void patient(net::http::Request& request) {
    request.stall_limit = std::chrono::seconds(60);
    request.stall_bytes = 1024;
}

// A small part of the package, whole in memory; nullopt for anything but exactly that part.
Task<std::optional<std::string>> fetch_part(FileFetchContext& c, const std::string& address,
                                            uint64_t first, uint64_t last, uint64_t total) {
    auto transfer = net::CheckedTransfer::range(address, first, last, total, std::nullopt);
    patient(transfer.request());
    net::MemorySink part;
    if (!co_await transfer.run(c.client, c.runtime, part)) co_return std::nullopt;
    co_return std::move(part.bytes);
}

struct Located {
    const service::GameFile* file;
    archive::ZipEntryInfo entry;
    uint64_t end;  // one past the last byte of its extent: the next header or the directory
};

// The package's directory, and the entry and extent of each file; nullopt when the server or
// the package do not allow it.
Task<std::optional<std::vector<Located>>> locate(
    FileFetchContext& c, const std::string& address, const service::Package& package,
    const std::vector<const service::GameFile*>& files) {
    using Found = std::optional<std::vector<Located>>;
    const uint64_t size = package.size;
    const uint64_t tail_start = size - std::min(size, archive::kZipTailBytes);
    auto tail = co_await fetch_part(c, address, tail_start, size - 1, size);
    if (!tail) co_return Found{};
    auto end = archive::find_zip_end(*tail, size);
    if (!end || end->directory_size > kDirectoryLimit) co_return Found{};
    std::string directory;
    if (end->directory_offset >= tail_start) {
        directory = tail->substr(end->directory_offset - tail_start, end->directory_size);
    } else {
        auto head = co_await fetch_part(c, address, end->directory_offset, tail_start - 1, size);
        if (!head) co_return Found{};
        directory = std::move(*head) + *tail;
        directory.resize(std::min<uint64_t>(directory.size(), end->directory_size));
    }
    tail.reset();
    auto entries = archive::read_zip_directory(directory, *end);
    if (!entries) co_return Found{};
    std::vector<uint64_t> starts;
    std::unordered_map<std::string_view, const archive::ZipEntryInfo*> by_name;
    for (const archive::ZipEntryInfo& entry : *entries) {
        starts.push_back(entry.header_offset);
        by_name.emplace(entry.name, &entry);
    }
    std::sort(starts.begin(), starts.end());
    std::vector<Located> located;
    uint64_t bytes = 0;
    for (const service::GameFile* file : files) {
        auto it = by_name.find(file->path);
        if (it == by_name.end()) co_return Found{};
        const archive::ZipEntryInfo& entry = *it->second;
        auto next = std::upper_bound(starts.begin(), starts.end(), entry.header_offset);
        const uint64_t stop = next == starts.end() ? end->directory_offset : *next;
        // The directory read by range is not covered by the package's digest: a file it calls
        // executable is fetched with the whole package, whose checked entry says so, so that a
        // repair never gives a file more rights than an install would.
        if (stop <= entry.header_offset || stop > end->directory_offset ||
            entry.size != file->size || !archive::EntryDecoder(entry).supported() ||
            entry.owner_executable)
            co_return Found{};
        bytes += stop - entry.header_offset;
        located.push_back({file, entry, stop});
    }
    // Most of the package anyway: one request for all of it is better.
    if (bytes > size / 2) co_return Found{};
    co_return located;
}

enum class Written { Done, Refused, Cancelled };

// The file's content, unpacked from its entry's bytes.
class EntryContent final : public net::BodyDecoder {
  public:
    explicit EntryContent(const archive::ZipEntryInfo& entry) : m_decoder(entry) {}
    bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& out) override {
        return m_decoder.feed(bytes, out);
    }
    bool complete() const override { return m_decoder.complete(); }

  private:
    archive::EntryDecoder m_decoder;
};

// One file from its entry's extent, put in place once checked: its size and CRC-32 by the
// entry, its SHA-256 by the manifest.
Task<Result<Written>> fetch_one(FileFetchContext& c, const std::string& address,
                                const service::Package& package, const Located& at,
                                const std::string& label) {
    auto transfer =
        net::CheckedTransfer::range(address, at.entry.header_offset, at.end - 1, package.size,
                                    ExpectedDigest{HashKind::Sha256, at.file->sha256});
    patient(transfer.request());
    transfer.request().limited = true;
    transfer.cancelled = c.cancelled;
    EntryContent content(at.entry);
    transfer.decoder = &content;
    transfer.on_bytes = [&](uint64_t bytes, std::optional<uint64_t>) {
        c.tracker.add_download(bytes, label);
    };
    // The file under a temporary name, in its folder made when missing.
    net::StagedFileSink sink([&](uint64_t) -> platform::SysResult<platform::StagedFile> {
        auto [parent, last] = platform::split_last(at.file->path);
        auto folder = c.game.make_folders(parent);
        if (!folder) return std::unexpected(folder.error());
        return folder->stage_file(last, platform::FileMode::Regular, {.staging = &c.staging});
    });
    auto transferred = co_await transfer.run(c.client, c.runtime, sink);
    if (!transferred) {
        switch (transferred.error().kind) {
            case net::TransferFailure::Kind::Cancelled:
                co_return Written::Cancelled;
            case net::TransferFailure::Kind::WriteFailed:
                co_return fail(
                    with_detail(kWriteError, platform::error_text(transferred.error().error)));
            default:
                co_return Written::Refused;
        }
    }
    crash_point("file-fetched");
    auto committed = co_await c.runtime.run_blocking(
        [&] { return sink.file->commit(platform::Durability::Flushed); });
    if (committed) co_return fail(with_detail(kWriteError, platform::error_text(committed)));
    co_return Written::Done;
}

}  // namespace

std::vector<const service::GameFile*> files_to_fetch(const service::Manifest& manifest,
                                                     uint32_t package,
                                                     const platform::Folder& game) {
    std::vector<const service::GameFile*> needed;
    for (const service::GameFile& file : manifest.files) {
        if (file.package == package && !local_matches(game, file)) needed.push_back(&file);
    }
    return needed;
}

bool worth_ranges(const service::Manifest& manifest, uint32_t package,
                  const std::vector<const service::GameFile*>& files) {
    if (manifest.packages[package].size < kRangedMinimum || files.empty()) return false;
    size_t in_package = 0;
    for (const service::GameFile& file : manifest.files) in_package += file.package == package;
    return files.size() < in_package;
}

Task<Result<FileFetchOutcome>> fetch_files(FileFetchContext context, std::string address,
                                           const service::Package& package,
                                           std::vector<const service::GameFile*> files,
                                           std::string label) {
    auto located = co_await locate(context, address, package, files);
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

}  // namespace BraskLauncher::games
