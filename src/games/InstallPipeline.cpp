#include "games/InstallPipeline.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/PackageCheck.h"
#include "archive/ZipExtract.h"
#include "core/CrashPoint.h"
#include "core/Diagnostics.h"
#include "core/Messages.h"
#include "core/Text.h"
#include "games/FileFetch.h"
#include "games/FolderSafety.h"
#include "games/GameFolderList.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "service/GameNames.h"

namespace BraskLauncher::games {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConnectionLost = "Connessione interrotta durante il download.";
constexpr std::string_view kWriteFailed = "Impossibile scrivere il file: {}";
constexpr std::string_view kInternalError = "Errore interno durante l'installazione.";
// Packages checked in this run stay open until they are extracted, so what is unpacked is what
// was checked; past this many, a package is opened and checked again just before extraction.
constexpr size_t kKeptOpen = 64;
// A package's bytes while it is downloaded, kept when the download is cut.
constexpr const char* kPartialSuffix = ".part";

// Where a package's download is stopped as runaway: clearly past the size its manifest declares
// (1 MiB or 1 % more, whichever is larger), so that a publisher's size off by a few bytes is left
// to the digest to judge; without a declared size, the largest a package may be.
uint64_t download_ceiling(const service::Package& package) {
    if (package.size == 0) return service::kMaxPackageBytes;
    return package.size + std::max<uint64_t>(1 << 20, package.size / 100);
}

std::string damaged(const service::Package& package) {
    return "Il file " + package.name + " e danneggiato (controllo non superato).";
}

std::string describe(const net::TransferFailure& failure, const service::Package& package) {
    using Kind = net::TransferFailure::Kind;
    switch (failure.kind) {
        case Kind::BadStatus:
            return "Il server ha risposto " + std::to_string(failure.status) + " per " +
                   package.name + ".";
        case Kind::WriteFailed:
            return with_detail(kWriteFailed, platform::error_text(failure.error));
        case Kind::Mismatch:
            return damaged(package);
        case Kind::Cancelled:
            return std::string(messages::kInstallCancelled);
        case Kind::NoAnswer:
        case Kind::OtherBytes:
        case Kind::BodyBroken:
            break;
    }
    return std::string(kConnectionLost);
}

std::optional<ExpectedDigest> expected_digest(const service::Manifest& manifest,
                                              const service::Package& package) {
    if (package.hash.empty()) return std::nullopt;  // published unverified
    return ExpectedDigest{choose_hash_kind(manifest.hash_algorithm, package.hash), package.hash};
}

struct Work {
    InstallContext& context;
    const service::Game& game;
    const service::Manifest& manifest;
    const platform::Folder& packages;
    ProgressTracker& tracker;
};

// One package of the work list: reused when valid in `_chunks`, else downloaded with retries.
// Gives the checked file, still open, when it is worth keeping open until extraction.
Task<Result<std::optional<platform::InputFile>>> fetch_package(Work w,
                                                               const service::Package& package,
                                                               std::string label, bool keep_open) {
    using Kept = std::optional<platform::InputFile>;
    const auto digest = expected_digest(w.manifest, package);
    if (digest) {
        auto reused = co_await w.context.runtime.run_blocking([&]() -> Kept {
            auto file = w.packages.open_file(package.name);
            if (!file) return std::nullopt;
            if (archive::holds_digest(*file, *digest)) return std::move(*file);
            return std::nullopt;
        });
        if (reused) {
            w.tracker.add(package.size);
            w.tracker.report("download", label + " (gia presente)", true);
            co_return keep_open ? std::move(reused) : Kept{};
        }
    }
    auto address = service::game_address(w.game.base_url, package.name);
    if (!address) co_return fail(address.error());

    ProgressTracker::Step step(w.tracker);
    net::DownloadJob job(*address, w.packages, package.name, download_ceiling(package), digest);
    job.retry = w.context.options.retry;
    job.cancelled = w.context.cancelled;
    // A cut download is continued from its staged bytes, unless the name they would be staged
    // under is another package's.
    job.partial_name = package.name + kPartialSuffix;
    for (const service::Package& other : w.manifest.packages) {
        if (other.name == job.partial_name) job.partial_name.clear();
    }
    job.on_bytes = [&](uint64_t bytes, std::optional<uint64_t>) {
        w.tracker.add_download(bytes, label);
    };
    job.on_retry = [&](unsigned, const net::TransferFailure&) {
        step.restart();
        w.tracker.report("download", label + ": nuovo tentativo...", true);
    };
    auto downloaded = co_await net::download(w.context.client, w.context.runtime, std::move(job));
    if (!downloaded) co_return fail(describe(downloaded.error(), package));
    step.keep();
    crash_point("package-downloaded");
    co_return keep_open ? Kept(std::move(downloaded->file)) : Kept{};
}

// Removes a file of the previous version; a link on the way means the file is not inside the
// game folder, so nothing is removed.
void remove_leftover(const platform::Folder& game, std::string_view relative) {
    auto [parent, last] = platform::split_last(relative);
    if (last.empty()) return;
    auto folder = game.open_folder(parent);
    if (folder) (void)folder->remove_file(last);
}

}  // namespace

std::vector<const service::Package*> plan_work(const service::Manifest& manifest,
                                               const std::optional<InstallRecord>& previous,
                                               const platform::Folder& game_folder) {
    std::vector<const service::Package*> work;
    std::unordered_set<std::string_view> missing_files_in;
    if (previous) {
        for (const service::GameFile& file : manifest.files) {
            const std::string_view package = manifest.package_of(file);
            if (package.empty() || missing_files_in.contains(package)) continue;
            const auto kind = game_folder.entry(file.path).kind;
            if (kind != platform::EntryKind::File && kind != platform::EntryKind::Folder)
                missing_files_in.insert(package);
        }
    }
    for (const service::Package& package : manifest.packages) {
        bool needed = !previous;
        if (previous) {
            auto it = previous->packages.find(package.name);
            needed = it == previous->packages.end() ||
                     !text::equal_ignoring_ascii_case(it->second, package.hash) ||
                     missing_files_in.contains(package.name);
        }
        if (needed) work.push_back(&package);
    }
    return work;
}

InstallRecord still_claimed(InstallRecord previous, const service::Manifest& manifest,
                            const std::vector<const service::Package*>& work) {
    std::unordered_map<std::string_view, std::string_view> unchanged;
    for (const service::Package& package : manifest.packages)
        unchanged.emplace(package.name, package.hash);
    for (const service::Package* package : work) unchanged.erase(package->name);
    std::erase_if(previous.packages, [&](const auto& claimed) {
        auto it = unchanged.find(claimed.first);
        return it == unchanged.end() ||
               !text::equal_ignoring_ascii_case(it->second, claimed.second);
    });
    return previous;
}

namespace {

// The game folder, made when missing and checked to be the player's alone, and its `_chunks`.
struct GameFolders {
    platform::Folder game;
    platform::Folder packages;
};

Task<Result<GameFolders>> open_game_folders(InstallContext& context, const fs::path& install_folder,
                                            const fs::path& folder) {
    co_return co_await context.runtime.run_blocking([&]() -> Result<GameFolders> {
        auto made = [](const std::error_code& error) {
            return fail(with_detail("Impossibile creare la cartella del gioco: {}",
                                    platform::error_text(error)));
        };
        if (auto safe = check_folders_are_safe(install_folder, folder); !safe)
            return fail(safe.error());
        // A game folder this install makes joins the list of those the uninstaller may remove.
        auto parent = platform::Folder::open(folder.parent_path());
        const bool making = !parent || parent->entry(text::from_path(folder.filename())).kind ==
                                           platform::EntryKind::Missing;
        auto opened = platform::Folder::create(folder);
        if (!opened) return made(opened.error());
        // Made by someone else between the check and now, in an install folder they share.
        if (!opened->others_cannot_change(platform::Sharing::Private))
            return fail(unsafe_folder_text(folder));
        if (making) {
            if (auto listed = add_to_game_folder_list(game_folder_list_path(), folder); !listed)
                log_note("the game folder is not in the list: " + listed.error());
        }
        (void)opened->open_to_owner();  // a game folder made read-only is still ours to write
        // A link or a file named `_chunks` is replaced by a real folder, never followed.
        auto packages = opened->make_folders("_chunks");
        if (!packages) return made(packages.error());
        return GameFolders{std::move(*opened), std::move(*packages)};
    });
}

using CheckedPackages = std::vector<std::optional<platform::InputFile>>;

// Every package of the work list, checked; the first few stay open until extraction.
Task<Result<CheckedPackages>> fetch_packages(Work w,
                                             const std::vector<const service::Package*>& work) {
    CheckedPackages checked(work.size());
    for (size_t i = 0; i < work.size(); ++i) {
        if (w.context.cancelled()) co_return fail(std::string(messages::kInstallCancelled));
        std::string label = "Download " + std::to_string(i + 1) + "/" + std::to_string(work.size());
        auto fetched = co_await fetch_package(w, *work[i], std::move(label), i < kKeptOpen);
        if (!fetched) co_return fail(fetched.error());
        checked[i] = std::move(*fetched);
    }
    co_return checked;
}

// Before any file changes, the record stops claiming every package whose files may be replaced or
// removed, so an operation cut short is finished by the next install whatever the publisher has
// done meanwhile (even when it goes back to the previous version). The previous record becomes
// what is written, rather than a copy of its list of files beside it.
Result<void> stop_claiming(const fs::path& folder, std::optional<InstallRecord>& previous,
                           const service::Manifest& manifest,
                           const std::vector<const service::Package*>& work) {
    if (!previous) return {};
    const size_t claimed = previous->packages.size();
    *previous = still_claimed(std::move(*previous), manifest, work);
    if (previous->packages.size() == claimed) return {};
    return write_install_record(folder, *previous);
}

Task<Result<void>> commit_files(InstallContext& context, archive::PendingFiles& pending) {
    co_return co_await context.runtime.run_blocking([&] { return pending.commit(); });
}

// How many packages are unpacked at once: unpacking is bound by the processor (inflating, checking
// and copying into the disk's cache), so one per core, and two at most, each with its own buffers.
size_t extraction_workers() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 2);
}

// Unpacks one package, opening and checking it again when it was not kept open.
Result<void> extract_package(const service::Manifest& manifest, const service::Package& package,
                             std::optional<platform::InputFile>& file, const GameFolders& folders,
                             archive::PendingFiles& pending) {
    if (!file) {
        auto opened = folders.packages.open_file(package.name);
        if (!opened) {
            return fail(with_detail("Impossibile aprire il pacchetto: {}",
                                    platform::error_text(opened.error())));
        }
        file = std::move(*opened);
        auto digest = expected_digest(manifest, package);
        if (digest && !archive::holds_digest(*file, *digest)) return fail(damaged(package));
    }
    auto result = archive::extract_zip(*file, folders.game, &folders.packages,
                                       archive::LinkEntries::AsFiles, &pending);
    file.reset();
    return result;
}

// Unpacks the packages, two side by side on a machine with two cores, each worker taking the next
// package in order. The last files are flushed and put in place while later ones are unpacked; all
// are in place, and on the disk, before the record claims them. A failure or a stop lets the
// packages under way finish and starts no other; what was unpacked is put in place all the same,
// and the error of the first package that did not make it is the answer.
Task<Result<void>> extract_packages(InstallContext& context, const service::Manifest& manifest,
                                    const std::vector<const service::Package*>& work,
                                    CheckedPackages& checked, const GameFolders& folders) {
    archive::PendingFiles pending;
    std::vector<std::optional<Result<void>>> outcomes(work.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        while (!stop) {
            const size_t i = next++;
            if (i >= work.size()) return;
            // Stopped between packages: the record claims none that is being replaced, and the
            // next install finishes the work.
            if (context.cancelled()) {
                outcomes[i] = fail(std::string(messages::kInstallCancelled));
                stop = true;
                return;
            }
            Result<void> extracted = fail(std::string(kInternalError));
            try {
                extracted = extract_package(manifest, *work[i], checked[i], folders, pending);
            } catch (...) {
                log_exception("extraction", std::current_exception());
            }
            if (extracted)
                crash_point("package-extracted");
            else
                stop = true;
            outcomes[i] = std::move(extracted);
        }
    };
    co_await context.runtime.run_blocking([&] {
        std::optional<std::jthread> helper;
        if (work.size() > 1 && extraction_workers() > 1) {
            try {
                helper.emplace(worker);
            } catch (const std::system_error&) {
                // No second thread to be had: this one does all the work.
            }
        }
        worker();
    });
    // What was unpacked before a failure is put in place all the same.
    auto committed = co_await commit_files(context, pending);
    for (auto& outcome : outcomes) {
        if (outcome && !*outcome) co_return std::move(*outcome);
    }
    co_return committed;
}

// Files of the previous version that the new one no longer lists.
Task<void> remove_leftovers(InstallContext& context, const std::optional<InstallRecord>& previous,
                            const service::Manifest& manifest, const platform::Folder& game) {
    if (!previous) co_return;
    co_await context.runtime.run_blocking([&] {
        for (std::string_view path : previous->files) {
            if (service::is_safe_relative_path(path) && !manifest.find_file(path))
                remove_leftover(game, path);
        }
    });
}

// The record of the new version, then the packages' folder goes.
Task<Result<void>> write_final_record(InstallContext& context, const fs::path& folder,
                                      const service::Manifest& manifest) {
    if (auto written = write_install_record(folder, record_for(manifest)); !written)
        co_return written;
    co_await context.runtime.run_blocking([&] {
        // Not followed: a link as or inside `_chunks` is removed as a link.
        return platform::remove_tree(folder / "_chunks");
    });
    co_return Result<void>{};
}

// The work split by how it is fetched: whole packages, and packages of which only some files
// are needed (when the manifest describes its files). A package whose files are all intact
// needs nothing.
struct SplitWork {
    std::vector<const service::Package*> whole;
    std::vector<std::pair<const service::Package*, std::vector<const service::GameFile*>>> by_file;
};

uint32_t index_of(const service::Manifest& manifest, const service::Package* package) {
    return static_cast<uint32_t>(package - manifest.packages.data());
}

// Bytes of a package already in `_chunks`: all of it when complete (checked later), or what a
// cut download staged.
uint64_t staged_bytes(const platform::Folder& packages, const service::Package& package) {
    auto complete = packages.entry(package.name);
    if (complete.kind == platform::EntryKind::File && complete.size == package.size)
        return package.size;
    auto partial = packages.entry(package.name + kPartialSuffix);
    if (partial.kind == platform::EntryKind::File) return std::min(partial.size, package.size);
    return 0;
}

SplitWork split_work(const service::Manifest& manifest,
                     const std::vector<const service::Package*>& work, const platform::Folder& game,
                     const platform::Folder* packages) {
    SplitWork split;
    for (const service::Package* package : work) {
        // A package (or part of one) already downloaded is used as it is.
        const bool staged = packages && staged_bytes(*packages, *package) > 0;
        if (!manifest.files_described || staged) {
            split.whole.push_back(package);
            continue;
        }
        const uint32_t index = index_of(manifest, package);
        auto files = files_to_fetch(manifest, index, game);
        if (files.empty()) continue;  // every file intact
        if (worth_ranges(manifest, index, files)) {
            split.by_file.emplace_back(package, std::move(files));
        } else {
            split.whole.push_back(package);
        }
    }
    return split;
}

// What the work downloads and the free space it needs at its peak: the packages, kept until
// they are extracted, and the files written from them.
InstallPlan plan_of(const service::Manifest& manifest, const SplitWork& split,
                    const platform::Folder* packages) {
    std::vector<uint64_t> written(manifest.packages.size(), 0);
    for (const service::GameFile& file : manifest.files) {
        if (file.package < written.size()) written[file.package] += file.size;
    }
    InstallPlan plan;
    for (const service::Package* package : split.whole) {
        const uint64_t fetched = package->size - (packages ? staged_bytes(*packages, *package) : 0);
        plan.download_bytes += fetched;
        const uint32_t index = index_of(manifest, package);
        plan.disk_bytes += fetched + (manifest.files_described ? written[index] : package->size);
    }
    for (const auto& [package, files] : split.by_file) {
        for (const service::GameFile* file : files) {
            plan.download_bytes += file->size;  // at most: the entries may be compressed
            plan.disk_bytes += file->size;
        }
    }
    return plan;
}

// Free space where the game folder is or will be: its nearest existing folder.
uint64_t free_space_for(const fs::path& folder) {
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        if (auto opened = platform::Folder::open(at)) return opened->free_space().value_or(0);
        if (at == at.parent_path()) break;
    }
    return 0;
}

std::string no_space_text(uint64_t needed, uint64_t free) {
    constexpr uint64_t kMiB = 1 << 20;
    return "Spazio su disco insufficiente: servono " + std::to_string((needed + kMiB - 1) / kMiB) +
           " MB, liberi " + std::to_string(free / kMiB) + " MB.";
}

// The packages fetched file by file; any that cannot be is fetched whole and joins `whole`.
Task<Result<void>> fetch_by_file(Work w, const SplitWork& split, const platform::Folder& game,
                                 std::vector<const service::Package*>& whole,
                                 CheckedPackages& checked) {
    for (size_t i = 0; i < split.by_file.size(); ++i) {
        const auto& [package, files] = split.by_file[i];
        std::string label =
            "Download " + std::to_string(i + 1) + "/" + std::to_string(split.by_file.size());
        auto address = service::game_address(w.game.base_url, package->name);
        if (!address) co_return fail(address.error());
        // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
        FileFetchContext context{
            w.context.client, w.context.runtime, w.tracker, w.context.cancelled, game, w.packages};
        // Files fetched before the server stopped serving them as asked come again with the
        // package: they count once.
        ProgressTracker::Step step(w.tracker);
        auto fetched = co_await fetch_files(std::move(context), *address, *package, files, label);
        if (!fetched) co_return fail(fetched.error());
        if (*fetched == FileFetchOutcome::Done) {
            step.keep();
            continue;
        }
        step.restart();
        auto kept = co_await fetch_package(w, *package, label, whole.size() < kKeptOpen);
        if (!kept) co_return fail(kept.error());
        whole.push_back(package);
        checked.push_back(std::move(*kept));
    }
    co_return Result<void>{};
}

}  // namespace

Task<Result<InstallPlan>> plan_install(InstallContext& context, const service::Game& game,
                                       fs::path install_folder) {
    auto manifest = co_await service::fetch_manifest(context.client, context.publisher, game);
    if (!manifest) co_return fail(manifest.error());
    auto folder = service::game_folder(install_folder, game.id);
    if (!folder) co_return fail(folder.error());
    co_return co_await context.runtime.run_blocking([&] {
        auto game_dir = platform::Folder::open(*folder);
        auto packages = game_dir ? game_dir->open_folder("_chunks")
                                 : platform::SysResult<platform::Folder>(std::unexpected(
                                       std::make_error_code(std::errc::no_such_file_or_directory)));
        const platform::Folder* staged = packages ? &*packages : nullptr;
        // Without hashing the game's files: a plan is asked each time a game is shown.
        SplitWork split;
        // The plan compares packages: the record's list of files is not needed.
        const auto previous =
            game_dir ? read_install_record(*folder, RecordParts::Summary) : std::nullopt;
        if (game_dir) {
            split.whole = plan_work(*manifest, previous, *game_dir);
        } else {
            for (const service::Package& package : manifest->packages)
                split.whole.push_back(&package);
        }
        InstallPlan plan = plan_of(*manifest, split, staged);
        plan.free_bytes = free_space_for(*folder);
        return Result<InstallPlan>(plan);
    });
}

Task<Result<void>> install_files(InstallContext& context, const service::Game& game,
                                 fs::path install_folder) {
    auto manifest = co_await service::fetch_manifest(context.client, context.publisher, game);
    if (!manifest) co_return fail(manifest.error());
    auto folder = service::game_folder(install_folder, game.id);
    if (!folder) co_return fail(folder.error());
    auto folders = co_await open_game_folders(context, install_folder, *folder);
    if (!folders) co_return fail(folders.error());

    auto previous = read_install_record(*folder);
    const auto work = plan_work(*manifest, previous, folders->game);
    auto split = co_await context.runtime.run_blocking(
        [&] { return split_work(*manifest, work, folders->game, &folders->packages); });
    // Nothing is fetched when the disk cannot hold the result.
    const InstallPlan plan = plan_of(*manifest, split, &folders->packages);
    if (auto free = folders->game.free_space(); free && plan.disk_bytes > *free)
        co_return fail(no_space_text(plan.disk_bytes, *free));

    uint64_t total = 0;
    for (const service::Package* package : split.whole) total += package->size;
    for (const auto& [package, files] : split.by_file) {
        for (const service::GameFile* file : files) total += file->size;
    }
    ProgressTracker tracker(context.progress, game.id, total);
    tracker.report("download", "Preparazione...", true);

    const Work w{context, game, *manifest, folders->packages, tracker};
    auto checked = co_await fetch_packages(w, split.whole);
    if (!checked) co_return fail(checked.error());
    if (auto stopped = stop_claiming(*folder, previous, *manifest, work); !stopped)
        co_return stopped;
    // Files fetched one by one replace the old ones as they come: only now that the record no
    // longer claims their packages.
    if (auto fetched = co_await fetch_by_file(w, split, folders->game, split.whole, *checked);
        !fetched)
        co_return fetched;

    tracker.add(total - std::min(total, tracker.done()));  // the download is whole
    tracker.report("extract", "Installazione dei file...", true);
    if (auto extracted =
            co_await extract_packages(context, *manifest, split.whole, *checked, *folders);
        !extracted)
        co_return extracted;
    co_await remove_leftovers(context, previous, *manifest, folders->game);
    previous.reset();  // its files are not kept beside the new record's
    if (auto written = co_await write_final_record(context, *folder, *manifest); !written)
        co_return written;
    tracker.report("done", "Installazione completata!", true);
    co_return Result<void>{};
}

Task<Result<void>> run_install(InstallContext context, GameGuard& guard, std::string game_id,
                               std::function<fs::path()> install_folder, InstallKind kind) {
    auto game = co_await service::find_game(context.client, context.publisher, game_id);
    if (!game) co_return fail(game.error());
    auto claim = guard.claim(game->id);
    if (!claim) co_return fail("Un'operazione su questo gioco e gia in corso.");
    context.cancelled = [flag = claim->cancelled()] { return flag->load(); };
    const fs::path folder = install_folder();
    Result<void> result = fail(std::string(kInternalError));
    try {
        result = Result<void>{};
        if (kind == InstallKind::Repair) {
            // Without a record every package is fetched (or reused from `_chunks`) and extracted.
            if (auto game_dir = service::game_folder(folder, game->id)) {
                result = check_folders_are_safe(folder, *game_dir);
                if (auto opened = platform::Folder::open(*game_dir); opened && result) {
                    (void)opened->open_to_owner();
                    (void)opened->remove_file("install.json");
                }
            }
        }
        if (result) result = co_await install_files(context, *game, folder);
    } catch (...) {
        log_exception("install", std::current_exception());
    }
    claim.reset();
    if (!result) context.progress(Progress{game->id, "error", 0.0, result.error(), 0.0});
    co_return result;
}

}  // namespace BraskLauncher::games
