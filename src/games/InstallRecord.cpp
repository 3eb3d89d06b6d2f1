#include "games/InstallRecord.h"

#include <fstream>
#include <iterator>

#include "core/StrictJson.h"
#include "platform/Files.h"

namespace BraskLauncher {
namespace {

using json::NullIs;

bool contains_null(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_structured()) {
        for (const Json& inner : value) {
            if (contains_null(inner)) return true;
        }
    }
    return false;
}

}  // namespace

Lock lock_for(const Manifest& manifest) {
    Lock lock{manifest.version, manifest.executable, manifest.launch_args, {}, {}};
    for (const Chunk& chunk : manifest.chunks) lock.chunks[chunk.name] = chunk.hash;
    for (const auto& [path, package] : manifest.file_map) lock.files.push_back(path);
    return lock;
}

std::optional<Lock> parse_install_record(std::string_view bytes) {
    auto document = json::parse_strict(bytes, json::Bom::Forbidden);
    if (!document || !document->is_object() || contains_null(*document)) return std::nullopt;
    json::ObjectReader r(*document);
    Lock lock;
    lock.version = r.text("version", NullIs::Invalid).value_or("");
    lock.executable = r.text("executable", NullIs::Invalid).value_or("");
    lock.launch_args = r.texts("launch_args", NullIs::Invalid);
    if (const Json* chunks = r.object("chunks", NullIs::Invalid)) {
        for (const auto& [name, hash] : chunks->items()) {
            if (!hash.is_string()) return std::nullopt;
            lock.chunks[name] = hash.get<std::string>();
        }
    }
    lock.files = r.texts("files", NullIs::Invalid);
    if (!r.ok()) return std::nullopt;
    return lock;
}

std::string format_install_record(const Lock& lock) {
    Json document = Json::object();
    document["version"] = lock.version;
    document["executable"] = lock.executable;
    document["launch_args"] = lock.launch_args;
    document["chunks"] = Json::object();
    for (const auto& [name, hash] : lock.chunks) document["chunks"][name] = hash;
    document["files"] = lock.files;
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<Lock> read_install_record(const std::filesystem::path& game_folder) {
    std::ifstream in(game_folder / "install.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return parse_install_record(bytes);
}

Result<void> write_install_record(const std::filesystem::path& game_folder, const Lock& lock) {
    static constexpr std::string_view kSaveFailed = "Impossibile salvare l'installazione: {}";
    auto temp = game_folder / "install.json.tmp";
    if (auto error = platform::write_file(temp, format_install_record(lock))) {
        return fail(with_detail(kSaveFailed, platform::error_text(error)));
    }
    std::error_code error;
    std::filesystem::rename(temp, game_folder / "install.json", error);
    if (error) return fail(with_detail(kSaveFailed, platform::error_text(error)));
    return {};
}

}  // namespace BraskLauncher
