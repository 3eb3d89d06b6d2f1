#include "games/InstallRecord.h"

#include "core/CrashPoint.h"
#include "core/StrictJson.h"
#include "platform/Files.h"
#include "platform/Folder.h"

namespace BraskLauncher {
namespace {

using json::NullIs;

// Far more than any real record (a game of a million files); a larger file is not one of ours.
constexpr uint64_t kRecordLimit = 256ull << 20;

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

InstallRecord record_for(const Manifest& manifest) {
    InstallRecord lock{manifest.version, manifest.executable, manifest.launch_args, {}, {}};
    for (const Chunk& chunk : manifest.chunks) lock.chunks[chunk.name] = chunk.hash;
    lock.files.reserve(manifest.files.size());
    for (const GameFile& file : manifest.files) lock.files.push_back(file.path);
    return lock;
}

std::optional<InstallRecord> parse_install_record(std::string_view bytes) {
    auto document = json::parse_strict(bytes, json::Bom::Forbidden);
    if (!document || !document->is_object() || contains_null(*document)) return std::nullopt;
    json::ObjectReader r(*document);
    InstallRecord lock;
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

std::string format_install_record(const InstallRecord& lock) {
    auto dump = [](const Json& value, int indent = -1) {
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    };
    Json document = Json::object();
    document["version"] = lock.version;
    document["executable"] = lock.executable;
    document["launch_args"] = lock.launch_args;
    auto& chunks = static_cast<Json::object_t::Container&>(
        (document["chunks"] = Json::object()).get_ref<Json::object_t&>());
    for (const auto& [name, hash] : lock.chunks) chunks.emplace_back(name, hash);  // keys unique
    document["files"] = Json::array();
    std::string text = dump(document, 2);
    if (lock.files.empty()) return text;
    // The list of files, which may hold millions, is written line by line in the same layout
    // rather than as a second copy of itself in a document.
    text.resize(text.size() - std::string_view("]\n}").size());
    for (const std::string& file : lock.files) (text += "\n    ") += dump(file) += ',';
    text.back() = '\n';
    text += "  ]\n}";
    return text;
}

std::optional<InstallRecord> read_install_record(const std::filesystem::path& game_folder) {
    auto folder = platform::Folder::open(game_folder);
    if (!folder) return std::nullopt;
    auto file = folder->open_file("install.json");
    if (!file) return std::nullopt;
    auto bytes = platform::read_whole(*file, kRecordLimit);
    if (!bytes) return std::nullopt;
    return parse_install_record(*bytes);
}

Result<void> write_install_record(const std::filesystem::path& game_folder,
                                  const InstallRecord& lock) {
    static constexpr std::string_view kSaveFailed = "Impossibile salvare l'installazione: {}";
    auto failed = [](const std::error_code& error) {
        return fail(with_detail(kSaveFailed, platform::error_text(error)));
    };
    auto folder = platform::Folder::open(game_folder);
    if (!folder) return failed(folder.error());
    auto file = folder->stage_file("install.json", platform::FileMode::Regular,
                                   {.temp_name = "install.json.tmp"});
    if (!file) return failed(file.error());
    if (auto error = file->write(format_install_record(lock))) return failed(error);
    crash_point("record-commit");
    // Flushed before the rename: after a power cut the record is the old one or the new one.
    if (auto error = file->commit(platform::Durability::Flushed)) return failed(error);
    return {};
}

}  // namespace BraskLauncher
