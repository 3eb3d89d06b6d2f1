// The parts of folder handling that are the same on every system.

#include "platform/Folder.h"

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

}  // namespace BraskLauncher::platform
