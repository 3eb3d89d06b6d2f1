#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

namespace BraskLauncher::games {

// The game folders the launcher made, kept so that removing the player's data deletes those and
// nothing else: a games folder the player chose may hold other programs' folders, some with an
// `install.json` of their own. The list is a text file, one absolute folder a line, each line
// ended by a line feed; a folder whose last piece is not a valid game id is not one of ours.

// `game_folders.txt` in the folder Tandrel under a local application-data folder (the system's
// when none is given).
std::filesystem::path game_folder_list_path();
std::filesystem::path game_folder_list_path(const std::filesystem::path& local_data);

// The most of the file that is read, and the most a written list may take: far more than the
// folders of every game a player could install.
inline constexpr uint64_t kGameFolderListLimit = 1 << 20;

// The folders of the text, in order, once each. A line that is not an absolute folder ending in a
// game id (damaged, or cut short by a power cut and so without its line feed) is skipped; the
// others are kept.
std::vector<std::filesystem::path> parse_game_folder_list(std::string_view text);
std::string format_game_folder_list(const std::vector<std::filesystem::path>& folders);

// Never fails: a missing, unreadable or damaged file gives what can be read of it. Only its first
// kGameFolderListLimit bytes are read, and a link in its place is not followed.
std::vector<std::filesystem::path> read_game_folder_list(const std::filesystem::path& file);

// Replaces the list (written under a temporary name, flushed, then renamed); a list longer than
// the limit is refused.
Result<void> write_game_folder_list(const std::filesystem::path& file,
                                    const std::vector<std::filesystem::path>& folders);

// Adds a folder the launcher has just made (once: a folder listed already stays as it is), or
// drops one it has removed.
Result<void> add_to_game_folder_list(const std::filesystem::path& file,
                                     const std::filesystem::path& folder);
Result<void> drop_from_game_folder_list(const std::filesystem::path& file,
                                        const std::filesystem::path& folder);

}  // namespace BraskLauncher::games
