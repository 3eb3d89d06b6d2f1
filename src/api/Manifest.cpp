/*
 * Downloads a game's manifest.json and turns it into a checked Manifest. fetch_manifest sends the
 * request, parse_manifest checks the shape and types of the document, and validate_manifest then
 * checks the names in it. Parsing alone does not vet any path, so a caller of parse_manifest has
 * to run validate_manifest before using the names on disk.
 */
#include "api/Manifest.h"

#include "api/GameNames.h"

namespace BraskLauncher {
namespace {

using json::NullIs;

constexpr std::string_view kManifestInvalid = "Il manifest del gioco non e valido.";
constexpr std::chrono::milliseconds kManifestTimeout{20'000};
// Room for a manifest listing 2,000,000 files.
constexpr uint64_t kManifestLimit = 512ull << 20;

std::optional<Chunk> read_chunk(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    json::ObjectReader r(value);
    Chunk chunk;
    chunk.name = r.text("name", NullIs::Absent).value_or("");
    chunk.hash = r.text("hash", NullIs::Absent).value_or("");
    chunk.size = r.uint64("size", NullIs::Absent).value_or(0);
    if (!r.ok()) return std::nullopt;
    return chunk;
}

}  // namespace

std::optional<Manifest> parse_manifest(std::string_view body) {
    auto document = json::parse_strict(body, json::Bom::SkipOne, {.data_maps = {"fileMap"}});
    if (!document || !document->is_object()) return std::nullopt;
    json::ObjectReader r(*document);
    Manifest m;
    m.version = r.text("version", NullIs::Absent).value_or("");
    m.executable = r.text("executable", NullIs::Absent).value_or("");
    m.launch_args = r.texts("launchArgs", NullIs::Absent);
    m.hash_algorithm = r.text("hashAlgorithm", NullIs::Absent).value_or("");
    if (const Json* chunks = r.array("chunks", NullIs::Absent)) {
        for (const Json& value : *chunks) {
            auto chunk = read_chunk(value);
            // One bad package rejects the whole manifest, so an install never starts from a
            // shortened list.
            if (!chunk) return std::nullopt;
            m.chunks.push_back(std::move(*chunk));
        }
    }
    if (const Json* files = r.object("fileMap", NullIs::Absent)) {
        for (const auto& [path, package] : files->items()) {
            if (!package.is_string()) return std::nullopt;
            m.file_map[path] = package.get<std::string>();
        }
    }
    // The reader is asked once, after every field has been read through it, so this test must stay
    // behind the last read.
    if (!r.ok()) return std::nullopt;
    return m;
}

Result<void> validate_manifest(const Manifest& m) {
    if (m.chunks.empty()) return fail("Il gioco non ha file da scaricare.");
    if (!is_safe_relative_path(m.executable)) return fail("Eseguibile del gioco non valido.");
    for (const Chunk& chunk : m.chunks) {
        // A package name must be a single file name, so packs/a.zip is refused here, while the
        // game files checked below may lie in subfolders.
        if (!is_safe_relative_path(chunk.name) ||
            chunk.name.find_first_of("/\\") != std::string::npos) {
            return fail("Nome di un file del gioco non valido.");
        }
    }
    for (const auto& [path, package] : m.file_map) {
        if (!is_safe_relative_path(path)) return fail("Elenco file del gioco non valido.");
    }
    return {};
}

// Both parameters are taken by value: they live in the coroutine's frame and stay valid across the
// co_await, whatever the caller does meanwhile.
Task<Result<Manifest>> fetch_manifest(http::Client client, Game game) {
    auto address = game_address(game.base_url, "manifest.json");
    if (!address) co_return fail(address.error());
    http::Response response = co_await client.send(
        http::Request::get(std::move(*address), kManifestTimeout, kManifestLimit));
    if (response.outcome == http::Outcome::NoAnswer)
        co_return fail("Server del gioco non raggiungibile.");
    // The status is tested before completeness, so a cut-off error page is reported as missing
    // game files and not as an invalid manifest.
    if (!response.status_ok()) co_return fail("File del gioco non trovati sul server.");
    if (response.outcome != http::Outcome::Complete) co_return fail(std::string(kManifestInvalid));
    auto manifest = parse_manifest(response.body);
    if (!manifest) co_return fail(std::string(kManifestInvalid));
    if (auto valid = validate_manifest(*manifest); !valid) co_return fail(valid.error());
    co_return std::move(*manifest);
}

}  // namespace BraskLauncher
