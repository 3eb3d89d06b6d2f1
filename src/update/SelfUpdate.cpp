#include "update/SelfUpdate.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "archive/ZipExtract.h"
#include "core/BuildConfig.h"
#include "core/CrashPoint.h"
#include "core/Diagnostics.h"
#include "core/Messages.h"
#include "net/Download.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/InstalledProgram.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "update/UpdateCheck.h"

namespace BraskLauncher::update {
namespace {

namespace fs = std::filesystem;
using platform::Folder;

constexpr const char* kFallbackExecutable = config::kWindowProgram;

constexpr std::string_view kInvalidPackage = messages::kInvalidPackage;

std::string prepare_error(const std::error_code& error) {
    return with_detail("Impossibile preparare l'aggiornamento: {}", platform::error_text(error));
}

std::string describe(const net::TransferFailure& failure) {
    using Kind = net::TransferFailure::Kind;
    switch (failure.kind) {
        case Kind::NoAnswer:
        case Kind::BadStatus:
        case Kind::OtherBytes:
        case Kind::Cancelled:  // the launcher's update is never stopped
            return "Impossibile scaricare l'aggiornamento.";
        case Kind::BodyBroken:
            return "Connessione interrotta durante l'aggiornamento.";
        case Kind::WriteFailed:
            return platform::error_text(failure.error);
        case Kind::Mismatch:
            break;
    }
    return std::string(kInvalidPackage);
}

// Removes a folder tree of ours when the update is over, whatever its outcome.
struct RemovedAtEnd {
    explicit RemovedAtEnd(fs::path p) : path(std::move(p)) {}
    RemovedAtEnd(RemovedAtEnd&& other) noexcept : path(std::exchange(other.path, {})) {}
    RemovedAtEnd& operator=(RemovedAtEnd&&) = delete;
    fs::path path;
    ~RemovedAtEnd() {
        if (!path.empty()) (void)platform::remove_tree(path);
    }
};

// Every file below a folder, as relative paths, found without following links.
void list_files(const Folder& folder, const std::string& prefix, std::vector<std::string>& out) {
    auto names = folder.list();
    if (!names) return;
    for (const std::string& name : *names) {
        switch (folder.entry(name).kind) {
            case platform::EntryKind::File:
                out.push_back(prefix + name);
                break;
            case platform::EntryKind::Folder:
                if (auto sub = folder.open_folder(name)) list_files(*sub, prefix + name + "/", out);
                break;
            default:
                break;
        }
    }
}

// Moves the staged files into the program folder one rename at a time, keeping what they replace
// in a backup folder. Until `keep` is called, everything it did is undone when it goes, also when
// an exception ends the work: the program folder is then as it was.
class Installer {
  public:
    Installer(const Folder& program, const Folder& staging, const Folder& backup)
        : m_program(program), m_staging(staging), m_backup(backup) {}
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;
    ~Installer() {
        if (!m_kept) undo();
    }

    std::error_code place(const std::string& relative) {
        auto [parent, leaf] = platform::split_last(relative);
        auto from = m_staging.open_folder(parent);
        if (!from) return from.error();
        auto to = m_program.make_folders(parent);
        if (!to) return to.error();
        bool replaced = false;
        if (to->entry(leaf).kind != platform::EntryKind::Missing) {
            auto kept = m_backup.make_folders(parent);
            if (!kept) return kept.error();
            if (auto error = to->move_to(leaf, *kept, leaf)) return error;
            replaced = true;
        }
        if (auto error = from->move_to(leaf, *to, leaf)) {
            if (replaced) undo_one({parent, leaf, true});
            return error;
        }
        m_done.push_back({parent, leaf, replaced});
        return {};
    }

    // The running executable keeps its previous copy under `previous`, as a second name or moved
    // there; undoing puts that copy back at `running`.
    void running_set_aside(fs::path running, fs::path previous, bool second_name) {
        m_running = std::move(running);
        m_previous = std::move(previous);
        m_second_name = second_name;
    }
    void running_replaced() { m_running_replaced = true; }

    void keep() { m_kept = true; }

  private:
    struct Move {
        std::string parent;
        std::string leaf;
        bool replaced;
    };

    void undo() {
        if (!m_running.empty()) {
            std::error_code ignored;
            if (m_second_name && !m_running_replaced) {
                fs::remove(m_previous, ignored);  // a second name of the program still in place
            } else {
                (void)platform::rename_path(m_previous, m_running);
            }
        }
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) undo_one(*it, true);
        m_done.clear();
    }

    void undo_one(const Move& move, bool remove_new = false) {
        auto to = m_program.open_folder(move.parent);
        if (!to) return;
        if (remove_new) (void)to->remove_file(move.leaf);
        if (move.replaced) {
            if (auto kept = m_backup.open_folder(move.parent))
                (void)kept->move_to(move.leaf, *to, move.leaf);
        }
    }

    const Folder& m_program;
    const Folder& m_staging;
    const Folder& m_backup;
    std::vector<Move> m_done;
    fs::path m_running;
    fs::path m_previous;
    bool m_second_name = false;
    bool m_running_replaced = false;
    bool m_kept = false;
};

struct Paths {
    fs::path running;
    fs::path program_folder;
    std::string program_name;
    fs::path previous;
};

// Unpacks the checked package beside the program and moves it into place. Returns the program
// to start; on any failure, or an exception, the program folder is left as it was.
Result<fs::path> install_package(const platform::InputFile& package, const Paths& paths,
                                 const std::function<void(const char*)>& step) {
    auto program = Folder::open(paths.program_folder);
    if (!program) return fail(prepare_error(program.error()));
    // The new files are unpacked beside the program first, from the very file that was checked.
    auto staging_path = platform::make_private_folder(paths.program_folder, ".tandrel-staging-");
    if (!staging_path) return fail(prepare_error(staging_path.error()));
    RemovedAtEnd staging_cleanup{*staging_path};
    auto staging = Folder::open(*staging_path);
    if (!staging) return fail(prepare_error(staging.error()));
    if (auto extracted =
            archive::extract_zip(package, *staging, nullptr, archive::LinkEntries::Skip);
        !extracted)
        return fail(extracted.error());
    const std::string& name = paths.program_name;
    const bool has_own_name = staging->entry(name).kind == platform::EntryKind::File;
    if (!has_own_name && staging->entry(kFallbackExecutable).kind != platform::EntryKind::File)
        return fail(std::string(kInvalidPackage));  // no launcher in it: nothing is touched
    step("update-staged");

    auto backup_path = platform::make_private_folder(paths.program_folder, ".tandrel-previous-");
    if (!backup_path) return fail(prepare_error(backup_path.error()));
    RemovedAtEnd backup_cleanup{*backup_path};
    auto backup = Folder::open(*backup_path);
    if (!backup) return fail(prepare_error(backup.error()));

    std::vector<std::string> files;
    list_files(*staging, "", files);
    // Declared after the backup folder, so it undoes its moves before that folder goes.
    Installer installer(*program, *staging, *backup);
    for (const std::string& file : files) {
        if (platform::same_entry_name(file, name)) continue;  // the executable goes last
        if (auto error = installer.place(file))
            return fail(with_detail("Errore di scrittura: {}", platform::error_text(error)));
        step("update-file-placed");
    }

    std::error_code ignored;
    fs::remove(paths.previous, ignored);
    // The running executable keeps a second name when the package replaces it, so that at every
    // instant the launcher's path holds a complete program; under another launcher name, or
    // where a running program's file cannot be replaced, it steps aside by rename.
    const bool linked = has_own_name && platform::running_program_can_be_replaced() &&
                        !platform::add_name(paths.running, paths.previous);
    if (!linked) {
        if (auto error = platform::rename_path(paths.running, paths.previous))
            return fail(prepare_error(error));
    }
    installer.running_set_aside(paths.running, paths.previous, linked);
    step("update-previous-named");
    if (has_own_name) {
        if (auto error = staging->move_to(name, *program, name))
            return fail(with_detail("Errore di scrittura: {}", platform::error_text(error)));
        installer.running_replaced();
    }
    step("update-placed");
    const std::string next = has_own_name ? name : kFallbackExecutable;
    (void)program->make_owner_executable(next);
    installer.keep();
    return paths.program_folder / next;
}

// The update package, downloaded into a private folder of its own (gone with the object) and
// checked; the file stays open, so that what is unpacked is what was checked.
struct DownloadedPackage {
    RemovedAtEnd folder;
    platform::InputFile file;
    uint64_t size = 0;
};

using ProgressFn = std::function<void(std::string_view, double, uint64_t, uint64_t)>;

Task<Result<DownloadedPackage>> download_package(net::http::Client client, Runtime& runtime,
                                                 const service::LauncherVersion& version,
                                                 const SelfUpdateOptions& options,
                                                 const ProgressFn& progress) {
    // A folder of our own for the download: nobody else can have made it or put anything in it.
    std::error_code made;
    fs::create_directories(platform::temp_folder(), made);
    auto private_folder = platform::make_private_folder(platform::temp_folder(), "TandrelUpdate-");
    if (made) private_folder = std::unexpected(made);
    if (!private_folder) {
        co_return fail(with_detail("Cartella temporanea non creata: {}",
                                   platform::error_text(private_folder.error())));
    }
    RemovedAtEnd folder{*private_folder};
    auto download_dir = Folder::open(*private_folder);
    if (!download_dir) {
        co_return fail(with_detail("Cartella temporanea non creata: {}",
                                   platform::error_text(download_dir.error())));
    }

    progress("Download aggiornamento...", 0.0, 0, 0);
    uint64_t received = 0;
    auto last = std::chrono::steady_clock::now();
    std::optional<ExpectedDigest> digest;
    if (version.sha256) digest = ExpectedDigest{HashKind::Sha256, *version.sha256};
    net::DownloadJob job(version.download_url, *download_dir, "update.zip",
                         options.max_package_bytes, std::move(digest));
    job.mode = platform::FileMode::Private;
    job.retry = net::RetryPolicy{1, {}, options.stall};
    job.allow_redirect = is_trusted_download_url;
    job.on_bytes = [&](uint64_t bytes, std::optional<uint64_t> length) {
        received += bytes;
        auto now = std::chrono::steady_clock::now();
        if (length && *length != 0 && now - last > std::chrono::milliseconds(150)) {
            last = now;
            progress("Download aggiornamento...",
                     static_cast<double>(received) / static_cast<double>(*length) * 100.0, received,
                     *length);
        }
    };
    auto package = co_await net::download(client, runtime, std::move(job));
    if (!package) co_return fail(describe(package.error()));
    co_return DownloadedPackage{std::move(folder), std::move(package->file), received};
}

}  // namespace

Task<Result<void>> apply_launcher_update(net::http::Client client,
                                         const service::Publisher& publisher, Runtime& runtime,
                                         SelfUpdateOptions options) {
    const ProgressFn progress = [&](std::string_view message, double percent, uint64_t done,
                                    uint64_t total) {
        if (options.progress) options.progress(message, percent, done, total);
    };
    auto update = co_await find_update(client, publisher);
    if (!update) co_return fail(update.error());
    if (!*update) co_return fail("Nessun aggiornamento disponibile.");
    const service::LauncherVersion& version = **update;

    auto running = options.executable ? options.executable : platform::executable_path();
    if (!running) co_return fail(platform::errno_text(ENOENT));
    if (!running->has_parent_path()) co_return fail("Cartella del programma non trovata.");
    if (!running->has_filename()) co_return fail("Nome del programma non valido.");
    const fs::path program_path = running->parent_path();
    const std::string program_name = running->filename().string();
    const fs::path previous = program_path / (program_name + ".old");

    auto package = co_await download_package(client, runtime, version, options, progress);
    if (!package) co_return fail(package.error());

    progress("Installazione aggiornamento...", 100.0, package->size, package->size);
    const Paths paths{*running, program_path, program_name, previous};
    auto step = [&options](const char* name) {
        crash_point(name);
        if (options.on_step) options.on_step(name);
    };
    auto installed = co_await runtime.run_blocking([&]() -> Result<fs::path> {
        try {
            return install_package(package->file, paths, step);
        } catch (...) {
            log_exception("self-update", std::current_exception());
            return fail("Errore interno durante l'aggiornamento.");
        }
    });
    if (!installed) co_return fail(installed.error());
    platform::record_installed_version(program_path, version.version);

    if (auto started = platform::start_program_detached(*installed, program_path)) {
        co_return fail(with_detail("Aggiornamento installato ma riavvio non riuscito: {}",
                                   platform::error_text(started)));
    }
    co_return Result<void>{};
}

}  // namespace BraskLauncher::update
