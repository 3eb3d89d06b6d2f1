// The parts of folder handling that are the same on every system.

#include "platform/Folder.h"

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

std::error_code Folder::remove_tree(std::string_view name) const {
    if (entry(name).kind != EntryKind::Folder) {
        std::error_code error = remove_file(name);
        return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
    }
    {
        // Opened without following a link: one put in the folder's place since is refused.
        auto folder = open_folder(name);
        if (!folder) return folder.error();
        if (auto error = folder->open_to_owner()) return error;
        auto names = folder->list();
        if (!names) return names.error();
        for (const std::string& child : *names) {
            if (auto error = folder->remove_tree(child)) return error;
        }
    }
    return remove_folder(name);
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
