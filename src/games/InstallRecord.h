#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "games/FileList.h"
#include "service/Manifest.h"

namespace BraskLauncher::games {

// The install record `install.json`: what was installed in a game folder.
struct InstallRecord {
    std::string version;
    std::string executable;
    std::vector<std::string> launch_args;
    std::map<std::string, std::string> packages;  // package name -> hash, as published
    FileList files;                               // the game's files, relative to its folder

    bool operator==(const InstallRecord&) const = default;
};

enum class RecordParts {
    Everything,
    Summary,  // all but the list of files: its paths are checked as strictly, then dropped
};

// The record an install of this manifest leaves behind.
InstallRecord record_for(const service::Manifest& manifest);

// Strict reading: no null anywhere, exact types, no repeated key, no byte order mark. Whatever
// the parts read, the same records are accepted.
std::optional<InstallRecord> parse_install_record(std::string_view bytes,
                                                  RecordParts parts = RecordParts::Everything);
std::string format_install_record(const InstallRecord& record);

// Never fails: a missing, unreadable or broken record is no record. The file is read piece by
// piece, never held whole.
std::optional<InstallRecord> read_install_record(const std::filesystem::path& game_folder,
                                                 RecordParts parts = RecordParts::Everything);

// Writes `install.json.tmp`, then renames it over `install.json`.
Result<void> write_install_record(const std::filesystem::path& game_folder,
                                  const InstallRecord& record);

}  // namespace BraskLauncher::games
