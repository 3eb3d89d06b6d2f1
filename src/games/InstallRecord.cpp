#include "games/InstallRecord.h"

#include <functional>

#include "core/CrashPoint.h"
#include "core/StrictJson.h"
#include "platform/Files.h"
#include "platform/Folder.h"

namespace BraskLauncher::games {
namespace {

using json::NullIs;

// Far more than any real record (a game of a million files); a larger file is not one of ours.
constexpr uint64_t kRecordLimit = 256ull << 20;
// The record is written in pieces of about this size, never as one text beside its list.
constexpr size_t kWritePiece = 1 << 20;

// The record's keys, for its reader and its writer alike.
constexpr const char* kVersion = "version";
constexpr const char* kExecutable = "executable";
constexpr const char* kLaunchArgs = "launch_args";
constexpr const char* kPackages = "chunks";
constexpr const char* kFiles = "files";

// The list of files streams by as texts; every other key is kept whole and read strictly.
using Kind = json::Shape::Kind;
const json::Shape kFilesShape{Kind::TextList};
const json::Shape kRecordShape{Kind::Record, {{kFiles, &kFilesShape}}, nullptr, false, true};

bool contains_null(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_structured()) {
        for (const Json& inner : value) {
            if (contains_null(inner)) return true;
        }
    }
    return false;
}

// What was kept of the document once its files went by.
std::optional<InstallRecord> read_fields(const std::optional<Json>& document) {
    if (!document || !document->is_object() || contains_null(*document)) return std::nullopt;
    json::ObjectReader r(*document);
    InstallRecord record;
    record.version = r.text(kVersion, NullIs::Invalid).value_or("");
    record.executable = r.text(kExecutable, NullIs::Invalid).value_or("");
    record.launch_args = r.texts(kLaunchArgs, NullIs::Invalid);
    if (const Json* packages = r.object(kPackages, NullIs::Invalid)) {
        for (const auto& [name, hash] : packages->items()) {
            if (!hash.is_string()) return std::nullopt;
            record.packages[name] = hash.get<std::string>();
        }
    }
    r.array(kFiles, NullIs::Invalid);  // its texts went by as they were read
    if (!r.ok()) return std::nullopt;
    return record;
}

// Reads the document with `parse`, which runs the strict reader with the options given.
std::optional<InstallRecord> read_record(
    RecordParts parts, const std::function<std::optional<Json>(const json::ParseOptions&)>& parse) {
    FileList files;
    json::ParseOptions options{.shape = &kRecordShape};
    if (parts == RecordParts::Everything) {
        options.on_text = [&](const json::Shape&, std::string_view path) {
            return files.add(path);
        };
    }
    auto record = read_fields(parse(options));
    if (!record) return std::nullopt;
    files.shrink_to_fit();
    record->files = std::move(files);
    return record;
}

// Hands the record's text to `put` piece by piece, in its exact layout: the list of files, which
// may hold millions, line by line rather than as a second copy of itself in a document.
bool put_record_text(const InstallRecord& record,
                     const std::function<bool(std::string_view)>& put) {
    auto dump = [](const Json& value, int indent = -1) {
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    };
    Json document = Json::object();
    document[kVersion] = record.version;
    document[kExecutable] = record.executable;
    document[kLaunchArgs] = record.launch_args;
    auto& packages = static_cast<Json::object_t::Container&>(
        (document[kPackages] = Json::object()).get_ref<Json::object_t&>());
    for (const auto& [name, hash] : record.packages)
        packages.emplace_back(name, hash);  // keys unique
    document[kFiles] = Json::array();
    std::string text = dump(document, 2);
    if (record.files.empty()) return put(text);
    text.resize(text.size() - std::string_view("]\n}").size());
    for (size_t i = 0; i < record.files.size(); ++i) {
        (text += i ? ",\n    " : "\n    ") += dump(record.files[i]);
        if (text.size() >= kWritePiece) {
            if (!put(text)) return false;
            text.clear();
        }
    }
    text += "\n  ]\n}";
    return put(text);
}

}  // namespace

InstallRecord record_for(const service::Manifest& manifest) {
    InstallRecord record{manifest.version, manifest.executable, manifest.launch_args, {}, {}};
    for (const service::Package& package : manifest.packages)
        record.packages[package.name] = package.hash;
    // A manifest is read whole under 512 MiB: its paths always fit.
    for (const service::GameFile& file : manifest.files) (void)record.files.add(file.path);
    record.files.shrink_to_fit();
    return record;
}

std::optional<InstallRecord> parse_install_record(std::string_view bytes, RecordParts parts) {
    return read_record(parts, [&](const json::ParseOptions& options) {
        return json::parse_strict(bytes, json::Bom::Forbidden, options);
    });
}

std::string format_install_record(const InstallRecord& record) {
    std::string text;
    put_record_text(record, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

std::optional<InstallRecord> read_install_record(const std::filesystem::path& game_folder,
                                                 RecordParts parts) {
    auto folder = platform::Folder::open(game_folder);
    if (!folder) return std::nullopt;
    auto file = folder->open_file("install.json");
    if (!file) return std::nullopt;
    uint64_t total = 0;
    const json::ReadSome read = [&](std::span<char> buffer) -> std::optional<size_t> {
        auto got = file->read(buffer);
        if (!got) return std::nullopt;
        total += *got;
        if (total > kRecordLimit) return std::nullopt;
        return *got;
    };
    return read_record(parts, [&](const json::ParseOptions& options) {
        return json::parse_strict(read, json::Bom::Forbidden, options);
    });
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
    std::error_code written;
    put_record_text(record, [&](std::string_view piece) {
        written = file->write(piece);
        return !written;
    });
    if (written) return failed(written);
    crash_point("record-commit");
    // Flushed before the rename: after a power cut the record is the old one or the new one.
    if (auto error = file->commit(platform::Durability::Flushed)) return failed(error);
    return {};
}

}  // namespace BraskLauncher::games
