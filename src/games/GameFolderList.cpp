#include "games/GameFolderList.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/Paths.h"
#include "service/GameNames.h"

namespace BraskLauncher::games {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSaveFailed = "Impossibile salvare l'elenco dei giochi: {}";

// Changes by this process, one at a time. Another process (the window and tandrel-cli side by
// side) may write in between: each change reads the list again after writing and is done once
// it finds itself there, so a change is lost only when the other one lands in that short gap, and
// a folder missing from the list is only left in place by the uninstaller.
std::mutex g_changes;
constexpr int kAttempts = 3;

// The one form a folder is written in, so that a repeat is found by comparing texts; a relative
// install folder (the fallback beside the program) is listed by where it is.
fs::path normal_form(const fs::path& folder) {
    std::error_code error;
    fs::path normal = fs::absolute(folder, error).lexically_normal();
    normal.make_preferred();
    return normal;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    return platform::same_entry_name(text::from_path(a), text::from_path(b));
}

bool listed(const std::vector<fs::path>& folders, const fs::path& folder) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& f) { return same_folder(f, folder); });
}

// A line as written: an absolute folder in its normal form, ending in a valid game id.
std::optional<fs::path> folder_of_line(std::string_view line) {
    if (line.empty() || !text::is_valid_utf8(line)) return std::nullopt;
    if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
        return std::nullopt;
    if (!platform::is_absolute_folder_text(line)) return std::nullopt;
    fs::path folder = text::to_path(line);
    if (normal_form(folder) != folder) return std::nullopt;
    if (!service::check_game_id(text::from_path(folder.filename()))) return std::nullopt;
    return folder;
}

Result<void> change_list(const fs::path& file, const fs::path& folder, bool add) {
    const fs::path normal = normal_form(folder);
    if (!folder_of_line(text::from_path(normal))) return fail(std::string(service::kBadGameId));
    std::lock_guard lock(g_changes);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto folders = read_game_folder_list(file);
        if (listed(folders, normal) == add) return {};
        if (add) {
            folders.push_back(normal);
        } else {
            std::erase_if(folders, [&](const fs::path& f) { return same_folder(f, normal); });
        }
        if (auto written = write_game_folder_list(file, folders); !written) return written;
        if (listed(read_game_folder_list(file), normal) == add) return {};
    }
    return fail(with_detail(kSaveFailed, "modificato da un altro processo"));
}

}  // namespace

fs::path game_folder_list_path() {
    return game_folder_list_path(platform::data_dir().value_or("."));
}

fs::path game_folder_list_path(const fs::path& local_data) {
    return local_data / "Tandrel" / "game_folders.txt";
}

std::vector<fs::path> parse_game_folder_list(std::string_view text) {
    std::vector<fs::path> folders;
    // Repeats as written; a change never writes the same folder in another case.
    std::unordered_set<std::string_view> seen;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        const std::string_view line = text.substr(start, end - start);
        auto folder = folder_of_line(line);
        if (folder && seen.insert(line).second) folders.push_back(std::move(*folder));
    }
    return folders;  // what follows the last line feed was cut short
}

std::string format_game_folder_list(const std::vector<fs::path>& folders) {
    std::string text;
    for (const fs::path& folder : folders) (text += text::from_path(folder)) += '\n';
    return text;
}

std::vector<fs::path> read_game_folder_list(const fs::path& file) {
    auto folder = platform::Folder::open(file.parent_path());
    if (!folder) return {};
    auto input = folder->open_file(text::from_path(file.filename()));
    if (!input) return {};
    std::string text(kGameFolderListLimit, '\0');
    size_t got = 0;
    while (got < text.size()) {
        auto read = input->read(std::span(text).subspan(got));
        if (!read || *read == 0) break;
        got += *read;
    }
    text.resize(got);
    return parse_game_folder_list(text);
}

Result<void> write_game_folder_list(const fs::path& file, const std::vector<fs::path>& folders) {
    const std::string text = format_game_folder_list(folders);
    if (text.size() > kGameFolderListLimit) return fail(with_detail(kSaveFailed, "elenco pieno"));
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (!error) error = platform::replace_file(file, text, platform::FileAccess::Shared);
    if (error) return fail(with_detail(kSaveFailed, platform::error_text(error)));
    return {};
}

Result<void> add_to_game_folder_list(const fs::path& file, const fs::path& folder) {
    return change_list(file, folder, true);
}

Result<void> drop_from_game_folder_list(const fs::path& file, const fs::path& folder) {
    return change_list(file, folder, false);
}

}  // namespace BraskLauncher::games
