// The parts of folder handling that are the same on every system.

#include "platform/Folder.h"

#include <optional>

#include "core/Text.h"

namespace BraskLauncher::platform {

std::vector<std::string_view> split_relative(std::string_view relative) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view piece = relative.substr(start, end - start);
        if (!piece.empty() && piece != ".") pieces.push_back(piece);
        start = end + 1;
    }
    return pieces;
}

bool is_single_piece(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

RelativeName split_last(std::string_view relative) {
    auto pieces = split_relative(relative);
    RelativeName name;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) (name.folder += pieces[i]) += '/';
    if (!pieces.empty()) name.last = pieces.back();
    return name;
}

SysResult<std::string> read_whole(InputFile& file, uint64_t limit) {
    std::string bytes;
    char block[65536];
    while (true) {
        auto n = file.read(block);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return bytes;
        if (bytes.size() + *n > limit)
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        bytes.append(block, *n);
    }
}

namespace {

// Folders of a removal kept open from the bottom of the walk; those above are opened again when
// the walk climbs back to them.
constexpr size_t kOpenLevels = 32;

bool is_missing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}

// A sub-folder opened for removal: one that even its owner may not open yet is given the
// owner's rights first.
SysResult<Folder> open_for_removal(const Folder& parent, const std::string& name) {
    auto folder = parent.open_folder(name);
    if (!folder && folder.error() == std::errc::permission_denied) {
        if (auto error = parent.open_sub_folder_to_owner(name)) return std::unexpected(error);
        folder = parent.open_folder(name);
    }
    if (!folder) return folder;
    if (auto error = folder->open_to_owner()) return std::unexpected(error);
    return folder;
}

}  // namespace

std::error_code Folder::remove_tree(std::string_view name) const {
    if (entry(name).kind != EntryKind::Folder) {
        std::error_code error = remove_file(name);
        return is_missing(error) ? std::error_code() : error;
    }
    // Depth first, without recursion: a tree of any depth neither exhausts the stack nor the
    // descriptors the process may hold.
    struct Level {
        std::string name;              // in the level above
        std::optional<Folder> folder;  // closed when far above the bottom
        FileIdentity identity;
        std::vector<std::string> pending;  // entries not yet removed
    };
    std::vector<Level> levels;
    auto enter = [&levels](const Folder& parent, std::string child) -> std::error_code {
        // Opened without following a link: one put in the folder's place since is refused.
        auto folder = open_for_removal(parent, child);
        if (!folder) return folder.error();
        auto identity = folder->identity();
        if (!identity) return identity.error();
        auto names = folder->list();
        if (!names) return names.error();
        levels.push_back({std::move(child), std::move(*folder), *identity, std::move(*names)});
        if (levels.size() > kOpenLevels) levels[levels.size() - 1 - kOpenLevels].folder.reset();
        return {};
    };

    if (auto error = enter(*this, std::string(name))) return error;
    while (true) {
        Level& top = levels.back();
        if (!top.pending.empty()) {
            std::string child = std::move(top.pending.back());
            top.pending.pop_back();
            if (top.folder->entry(child).kind == EntryKind::Folder) {
                if (auto error = enter(*top.folder, std::move(child))) return error;
            } else if (auto error = top.folder->remove_file(child); error && !is_missing(error)) {
                return error;
            }
            continue;
        }
        if (levels.size() == 1) {
            levels.clear();
            return remove_folder(name);
        }
        Level& parent = levels[levels.size() - 2];
        if (!parent.folder) {
            auto reopened = top.folder->open_parent();
            if (!reopened) return reopened.error();
            auto identity = reopened->identity();
            if (!identity) return identity.error();
            // Moved away meanwhile: whatever stands there now is not what the walk removes.
            if (*identity != parent.identity)
                return std::make_error_code(std::errc::no_such_file_or_directory);
            parent.folder = std::move(*reopened);
        }
        const std::string leaf = std::move(top.name);
        levels.pop_back();
        if (auto error = levels.back().folder->remove_folder(leaf)) return error;
    }
}

std::error_code remove_tree(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    auto folder = Folder::open(parent);
    if (!folder) {
        return folder.error() == std::errc::no_such_file_or_directory ? std::error_code()
                                                                      : folder.error();
    }
    return folder->remove_tree(text::from_path(path.filename()));
}

}  // namespace BraskLauncher::platform
