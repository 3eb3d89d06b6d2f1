#include "update/SelfUpdate.h"

#include <cerrno>
#include <cmath>

#include "core/Text.h"
#include "games/ChunkHasher.h"
#include "games/ZipExtract.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "update/UpdateCheck.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kFallbackExecutable = "BraskLauncher.exe";
#else
constexpr const char* kFallbackExecutable = "BraskLauncher";
#endif

void emit_update_progress(Host& host, std::string_view message, double percent) {
    Json event = Json::object();
    event["message"] = message;
    event["percent"] = std::isfinite(percent) ? Json(percent) : Json(nullptr);
    host.emit("launcher-update", event);
}

// Receives the update package on the network thread, writing and hashing it as it arrives.
class UpdateSink {
public:
    UpdateSink(Host& host, platform::OutputFile& out)
        : m_host(host), m_out(out), m_last(std::chrono::steady_clock::now()) {}

    void on_head(long status, std::optional<uint64_t> length) {
        m_status = status;
        m_expected = length.value_or(0);
    }

    bool on_body(std::string_view piece) {
        if (!http::is_success(m_status)) return true;
        m_hasher.update(piece);
        if (auto error = m_out.write(piece)) {
            m_error = platform::error_text(error);
            return false;
        }
        m_received += piece.size();
        auto now = std::chrono::steady_clock::now();
        if (m_expected != 0 && now - m_last > std::chrono::milliseconds(150)) {
            m_last = now;
            emit_update_progress(m_host, "Download aggiornamento...",
                                 static_cast<double>(m_received) / static_cast<double>(m_expected) * 100.0);
        }
        return true;
    }

    const std::optional<std::string>& error() const { return m_error; }
    std::string digest() { return m_hasher.hex(); }

private:
    Host& m_host;
    platform::OutputFile& m_out;
    ChunkHasher m_hasher{ChunkHasher::Algorithm::Sha256};
    long m_status = 0;
    uint64_t m_expected = 0;
    uint64_t m_received = 0;
    std::chrono::steady_clock::time_point m_last;
    std::optional<std::string> m_error;
};

}  // namespace

Task<Result<Json>> apply_launcher_update(AppState& state, Json) {
    auto update = co_await find_update(state.client);
    if (!update) co_return fail(update.error());
    if (!*update) co_return fail("Nessun aggiornamento disponibile.");
    const LauncherVersion& version = **update;

    auto running = platform::executable_path();
    if (!running) co_return fail(platform::errno_text(ENOENT));
    if (!running->has_parent_path()) co_return fail("Cartella del programma non trovata.");
    if (!running->has_filename()) co_return fail("Nome del programma non valido.");
    const fs::path program_folder = running->parent_path();
    const fs::path previous = program_folder / (running->filename().string() + ".old");
    const fs::path update_folder = fs::temp_directory_path() / "TandrelUpdate";
    const fs::path package = update_folder / "update.zip";

    auto prepared = co_await state.runtime.run_blocking([&] {
        std::error_code error;
        fs::remove_all(update_folder, error);
        error.clear();
        fs::create_directories(update_folder, error);
        return error;
    });
    if (prepared) co_return fail(with_detail("Cartella temporanea non creata: {}", platform::error_text(prepared)));

    emit_update_progress(state.host, "Download aggiornamento...", 0.0);
    auto out = platform::OutputFile::create(package, platform::OutputFile::Kind::Private);
    if (!out) co_return fail(platform::error_text(out.error()));
    UpdateSink sink(state.host, *out);
    http::Request request;
    request.url = version.download_url;
    request.on_head = [&](long status, std::optional<uint64_t> length) { sink.on_head(status, length); };
    request.on_body = [&](std::string_view piece) { return sink.on_body(piece); };
    request.stall_limit = std::chrono::seconds(60);
    request.piece_size = 512 * 1024;
    http::Response response = co_await state.client.send(std::move(request));
    std::error_code closed = out->close();
    if (response.outcome == http::Outcome::NoAnswer || !response.status_ok()) {
        co_return fail("Impossibile scaricare l'aggiornamento.");
    }
    if (sink.error()) co_return fail(*sink.error());
    if (response.outcome != http::Outcome::Complete) co_return fail("Connessione interrotta durante l'aggiornamento.");
    if (closed) co_return fail(platform::error_text(closed));
    // Code that will run in place of the launcher: it must be exactly what the publisher signed off.
    if (version.sha256 && !text::equal_ignoring_ascii_case(sink.digest(), *version.sha256)) {
        co_return fail("Il pacchetto scaricato non e valido.");
    }

    emit_update_progress(state.host, "Installazione aggiornamento...", 100.0);
    std::error_code error;
    fs::remove(previous, error);
    fs::rename(*running, previous, error);
    if (error) co_return fail(with_detail("Impossibile preparare l'aggiornamento: {}", platform::error_text(error)));

    Result<void> extracted = fail("Errore interno durante l'aggiornamento.");
    try {
        extracted = co_await state.runtime.run_blocking([&] { return extract_zip(package, program_folder); });
    } catch (const std::exception&) {
    }
    if (!extracted) {
        std::error_code ignored;
        fs::remove(*running, ignored);
        fs::rename(previous, *running, ignored);
        co_return fail(extracted.error());
    }
    co_await state.runtime.run_blocking([&] {
        std::error_code ignored;
        return fs::remove_all(update_folder, ignored);
    });

    fs::path next = fs::is_regular_file(*running, error) ? *running : program_folder / kFallbackExecutable;
    if (auto started = platform::start_program_detached(next, program_folder)) {
        co_return fail(with_detail("Aggiornamento installato ma riavvio non riuscito: {}", platform::error_text(started)));
    }
    state.host.request_exit(0);
    co_return Json(nullptr);
}

}  // namespace BraskLauncher
