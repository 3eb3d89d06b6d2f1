#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace BraskLauncher::service {

inline constexpr std::string_view kBadGameId = "Identificativo del gioco non valido.";

// 1 to 100 bytes of ASCII letters, digits, space, "-", "." and "_"; no ".."; no trailing space or
// dot; not a name the system reserves for a device. Such an id is always one plain folder name.
Result<void> check_game_id(std::string_view id);

// The game's folder: the install folder joined with a valid id.
Result<std::filesystem::path> game_folder(const std::filesystem::path& install_folder,
                                          std::string_view id);

// Not empty, not starting with "/" or "\", no ":", no ".." piece between separators and no piece
// the system reserves for a device: joined to a game folder it stays a file inside it.
bool is_safe_relative_path(std::string_view path);

// A relative name from a manifest or an install record joined to a folder; "\" and "/" both
// separate folders.
std::filesystem::path join_relative(const std::filesystem::path& folder, std::string_view relative);

// The absolute address of a relative name under a game's base address: the name's pieces are
// appended as path segments (never replacing the base's last segment), query and fragment kept.
Result<std::string> game_address(std::string_view base_url, std::string_view name);

}  // namespace BraskLauncher::service
