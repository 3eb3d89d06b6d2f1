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
    InstallRecord record{manifest.version, manifest.executable, manifest.launch_args, {}, {}};
    for (const Package& package : manifest.packages) record.packages[package.name] = package.hash;
    record.files.reserve(manifest.files.size());
    for (const GameFile& file : manifest.files) record.files.push_back(file.path);
    return record;
}

std::optional<InstallRecord> parse_install_record(std::string_view bytes) {
    auto document = json::parse_strict(bytes, json::Bom::Forbidden);
    if (!document || !document->is_object() || contains_null(*document)) return std::nullopt;
    json::ObjectReader r(*document);
    InstallRecord record;
    record.version = r.text("version", NullIs::Invalid).value_or("");
    record.executable = r.text("executable", NullIs::Invalid).value_or("");
    record.launch_args = r.texts("launch_args", NullIs::Invalid);
    if (const Json* packages = r.object("chunks", NullIs::Invalid)) {
        for (const auto& [name, hash] : packages->items()) {
            if (!hash.is_string()) return std::nullopt;
            record.packages[name] = hash.get<std::string>();
        }
    }
    record.files = r.texts("files", NullIs::Invalid);
    if (!r.ok()) return std::nullopt;
    return record;
}

std::string format_install_record(const InstallRecord& record) {
    auto dump = [](const Json& value, int indent = -1) {
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    };
    Json document = Json::object();
    document["version"] = record.version;
    document["executable"] = record.executable;
    document["launch_args"] = record.launch_args;
    auto& packages = static_cast<Json::object_t::Container&>(
        (document["chunks"] = Json::object()).get_ref<Json::object_t&>());
    for (const auto& [name, hash] : record.packages)
        packages.emplace_back(name, hash);  // keys unique
    document["files"] = Json::array();
    std::string text = dump(document, 2);
    if (record.files.empty()) return text;
    // The list of files, which may hold millions, is written line by line in the same layout
    // rather than as a second copy of itself in a document.
    text.resize(text.size() - std::string_view("]\n}").size());
    for (const std::string& file : record.files) (text += "\n    ") += dump(file) += ',';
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
                                  const InstallRecord& record) {
    static constexpr std::string_view kSaveFailed = "Impossibile salvare l'installazione: {}";
    auto failed = [](const std::error_code& error) {
        return fail(with_detail(kSaveFailed, platform::error_text(error)));
    };
    auto folder = platform::Folder::open(game_folder);
    if (!folder) return failed(folder.error());
    auto file = folder->stage_file("install.json", platform::FileMode::Regular,
                                   {.temp_name = "install.json.tmp"});
    if (!file) return failed(file.error());
    if (auto error = file->write(format_install_record(record))) return failed(error);
    crash_point("record-commit");
    // Flushed before the rename: after a power cut the record is the old one or the new one.
    if (auto error = file->commit(platform::Durability::Flushed)) return failed(error);
    return {};
}

}  // namespace BraskLauncher
