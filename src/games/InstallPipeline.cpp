#include "games/InstallPipeline.h"

#include <asio/steady_timer.hpp>
#include <set>
#include <fstream>

#include "app/InstallFolder.h"
#include "core/Text.h"
#include "games/ChunkHasher.h"
#include "games/GameNames.h"
#include "games/GameStatus.h"
#include "games/ProgressTracker.h"
#include "games/Uninstall.h"
#include "games/ZipExtract.h"
#include "platform/Files.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConnectionLost = "Connessione interrotta durante il download.";
constexpr std::string_view kWriteFailed = "Impossibile scrivere il file: {}";
constexpr size_t kVerifyBlock = 1 << 20;
constexpr long kDownloadPiece = 512 * 1024;

// Does a package left in `_chunks` by an earlier run still hold the published bytes?
bool verify_existing(const fs::path& file, const Chunk& chunk, ChunkHasher::Algorithm algorithm) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    ChunkHasher hasher(algorithm);
    std::vector<char> block(kVerifyBlock);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        hasher.update(std::string_view(block.data(), static_cast<size_t>(in.gcount())));
    }
    if (in.bad()) return false;
    return text::equal_ignoring_ascii_case(hasher.hex(), chunk.hash);
}

// Receives one package on the network thread: hashes and writes each piece as it arrives.
class PackageSink {
public:
    PackageSink(fs::path file, ChunkHasher::Algorithm algorithm, ProgressTracker& tracker, std::string label)
        : m_file(std::move(file)), m_hasher(algorithm), m_tracker(tracker), m_label(std::move(label)) {}

    void on_head(long status) { m_status = status; }

    bool on_body(std::string_view piece) {
        if (!http::is_success(m_status)) return true;  // an error page is not the package
        if (!m_out && !open()) return false;
        m_hasher.update(piece);
        if (auto error = m_out->write(piece)) {
            m_error = with_detail(kWriteFailed, platform::error_text(error));
            return false;
        }
        m_tracker.done += piece.size();
        m_tracker.report("download",
                         m_label + ": " + std::to_string(m_tracker.done >> 20) + " / " +
                             std::to_string(m_tracker.total() >> 20) + " MB", false);
        return true;
    }

    // After the transfer: the file complete and closed, or the attempt's error text.
    Result<std::string> finish(const http::Response& response, const std::string& package_name) {
        if (response.outcome == http::Outcome::NoAnswer) return fail(std::string(kConnectionLost));
        if (!response.status_ok()) {
            return fail("Il server ha risposto " + std::to_string(response.status) + " per " + package_name + ".");
        }
        if (m_error) return fail(*m_error);
        if (response.outcome != http::Outcome::Complete) return fail(std::string(kConnectionLost));
        if (!m_out && !open()) return fail(*m_error);
        if (!close()) return fail(*m_error);
        return m_hasher.hex();
    }

private:
    bool open() {
        auto file = platform::OutputFile::create(m_file, platform::OutputFile::Kind::Regular);
        if (!file) {
            m_error = with_detail(kWriteFailed, platform::error_text(file.error()));
            return false;
        }
        m_out.emplace(std::move(*file));
        return true;
    }
    bool close() {
        if (!m_out) return true;
        std::error_code error = m_out->close();
        if (error) m_error = with_detail(kWriteFailed, platform::error_text(error));
        return !error;
    }

    fs::path m_file;
    ChunkHasher m_hasher;
    ProgressTracker& m_tracker;
    std::string m_label;
    long m_status = 0;
    std::optional<platform::OutputFile> m_out;
    std::optional<std::string> m_error;
};

struct Fetch {
    AppState& state;
    const Game& game;
    const Manifest& manifest;
    const fs::path& chunks_dir;
    ProgressTracker& tracker;
    const InstallOptions& options;
};

// One package of the work list: reused when valid in `_chunks`, else up to three attempts.
Task<Result<void>> fetch_package(Fetch f, const Chunk& chunk, std::string label) {
    const fs::path file = f.chunks_dir / chunk.name;
    const auto algorithm = ChunkHasher::select(f.manifest.hash_algorithm, chunk.hash);
    if (!chunk.hash.empty()) {
        bool valid = co_await f.state.runtime.run_blocking([&] { return verify_existing(file, chunk, algorithm); });
        if (valid) {
            f.tracker.done += chunk.size;
            f.tracker.report("download", label + " (gia presente)", true);
            co_return Result<void>{};
        }
    }
    auto address = game_address(f.game.base_url, chunk.name);
    if (!address) co_return fail(address.error());

    std::string last_error;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const uint64_t done_before = f.tracker.done;
        PackageSink sink(file, algorithm, f.tracker, label);
        http::Request request;
        request.url = *address;
        request.on_head = [&](long status, std::optional<uint64_t>) { sink.on_head(status); };
        request.on_body = [&](std::string_view piece) { return sink.on_body(piece); };
        request.stall_limit = f.options.stall_limit;
        request.piece_size = kDownloadPiece;
        http::Response response = co_await f.state.client.send(std::move(request));
        auto digest = sink.finish(response, chunk.name);
        if (digest && (chunk.hash.empty() || text::equal_ignoring_ascii_case(*digest, chunk.hash))) co_return Result<void>{};

        last_error = digest ? "Il file " + chunk.name + " e danneggiato (controllo non superato)."
                            : digest.error();
        f.tracker.done = done_before;
        co_await f.state.runtime.run_blocking([&] {
            std::error_code ignored;
            return fs::remove(file, ignored);
        });
        if (attempt < 3) {
            f.tracker.report("download", label + ": nuovo tentativo...", true);
            asio::steady_timer timer(co_await asio::this_coro::executor, f.options.retry_wait);
            co_await timer.async_wait(asio::use_awaitable);
        }
    }
    co_return fail(last_error);
}

}  // namespace

std::vector<const Chunk*> plan_work(const Manifest& manifest, const std::optional<Lock>& previous,
                                    const fs::path& game_folder) {
    std::vector<const Chunk*> work;
    std::set<std::string> missing_files_in;
    if (previous) {
        for (const auto& [path, package] : manifest.file_map) {
            std::error_code error;
            if (!fs::exists(fs::status(join_relative(game_folder, path), error))) missing_files_in.insert(package);
        }
    }
    for (const Chunk& chunk : manifest.chunks) {
        bool needed = !previous;
        if (previous) {
            auto it = previous->chunks.find(chunk.name);
            needed = it == previous->chunks.end() || !text::equal_ignoring_ascii_case(it->second, chunk.hash) ||
                     missing_files_in.contains(chunk.name);
        }
        if (needed) work.push_back(&chunk);
    }
    return work;
}

Task<Result<void>> install_files(AppState& state, const Game& game, fs::path install_folder, InstallOptions options) {
    auto manifest = co_await fetch_manifest(state.client, game);
    if (!manifest) co_return fail(manifest.error());
    auto folder = game_folder(install_folder, game.id);
    if (!folder) co_return fail(folder.error());
    const fs::path chunks_dir = *folder / "_chunks";
    auto created = co_await state.runtime.run_blocking([&] {
        std::error_code error;
        fs::create_directories(chunks_dir, error);
        return error;
    });
    if (created) co_return fail(with_detail("Impossibile creare la cartella del gioco: {}", platform::error_text(created)));

    const auto previous = read_install_record(*folder);
    const auto work = plan_work(*manifest, previous, *folder);
    uint64_t total = 0;
    for (const Chunk* chunk : work) total += chunk->size;
    ProgressTracker tracker(state.host, game.id, total);
    tracker.report("download", "Preparazione...", true);

    Fetch fetch{state, game, *manifest, chunks_dir, tracker, options};
    for (size_t i = 0; i < work.size(); ++i) {
        auto fetched = co_await fetch_package(fetch, *work[i], "Download " + std::to_string(i + 1) + "/" + std::to_string(work.size()));
        if (!fetched) co_return fetched;
    }

    tracker.done = total;
    tracker.report("extract", "Installazione dei file...", true);
    for (const Chunk* chunk : work) {
        Result<void> extracted = fail("Errore interno durante l'installazione.");
        try {
            extracted = co_await state.runtime.run_blocking([&] { return extract_zip(chunks_dir / chunk->name, *folder); });
        } catch (const std::exception&) {
        }
        if (!extracted) co_return extracted;
    }

    // Files of the previous version that the new one no longer lists.
    if (previous) {
        for (const std::string& path : previous->files) {
            if (!is_safe_relative_path(path) || manifest->file_map.contains(path)) continue;
            std::error_code ignored;
            fs::remove(join_relative(*folder, path), ignored);
        }
    }
    if (auto written = write_install_record(*folder, lock_for(*manifest)); !written) co_return written;
    co_await state.runtime.run_blocking([&] {
        std::error_code ignored;
        return fs::remove_all(chunks_dir, ignored);
    });
    tracker.report("done", "Installazione completata!", true);
    co_return Result<void>{};
}

Task<Result<void>> run_install(AppState& state, std::string game_id, InstallOptions options) {
    auto game = co_await find_game(state.client, game_id);
    if (!game) co_return fail(game.error());
    if (!claim_game(state, game->id)) co_return fail("Un'operazione su questo gioco e gia in corso.");
    Result<void> result = fail("Errore interno durante l'installazione.");
    try {
        result = co_await install_files(state, *game, install_folder(state), options);
    } catch (const std::exception&) {
    }
    release_game(state, game->id);
    if (!result) state.host.emit("install-progress", progress_event(game->id, "error", 0.0, result.error(), 0.0));
    co_return result;
}

Task<Result<Json>> install_game(AppState& state, Json args) {
    auto result = co_await run_install(state, args.at("gameId").get<std::string>());
    if (!result) co_return fail(result.error());
    co_return Json(nullptr);
}

Task<Result<Json>> repair_game(AppState& state, Json args) {
    const std::string id = args.at("gameId").get<std::string>();
    auto game = co_await find_game(state.client, id);
    if (!game) co_return fail(game.error());
    auto folder = game_folder(install_folder(state), game->id);
    if (!folder) co_return fail(folder.error());
    // Without a record every package is fetched (or reused from `_chunks`) and extracted again.
    std::error_code ignored;
    fs::remove(*folder / "install.json", ignored);
    auto result = co_await run_install(state, id);
    if (!result) co_return fail(result.error());
    co_return Json(nullptr);
}

}  // namespace BraskLauncher
