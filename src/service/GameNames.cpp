/*
 * Checks game ids and relative names and turns them into folders, files and addresses. game_folder
 * runs check_game_id before it joins, but join_relative joins whatever it gets, so
 * is_safe_relative_path has to be asked first. game_address works on parsed URL segments instead
 * of joining text, so the base's query and fragment stay where they are.
 */
#include "service/GameNames.h"

#include <algorithm>

#include "core/Text.h"
#include "net/Url.h"
#include "platform/Paths.h"

namespace BraskLauncher::service {

Result<void> check_game_id(std::string_view id) {
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-' || c == '.' || c == '_';
    };
    // The empty test stands first because back() on an empty view is undefined. "v1.2" passes;
    // "a..b", "game." and "a/b" do not.
    bool ok = !id.empty() && id.size() <= 100 && id.find("..") == std::string_view::npos &&
              std::all_of(id.begin(), id.end(), allowed) && id.back() != ' ' && id.back() != '.' &&
              !platform::is_reserved_name(id);
    if (!ok) return fail(std::string(kBadGameId));
    return {};
}

Result<std::filesystem::path> game_folder(const std::filesystem::path& install_folder,
                                          std::string_view id) {
    if (auto valid = check_game_id(id); !valid) return fail(valid.error());
    return install_folder / text::to_path(id);
}

bool is_safe_relative_path(std::string_view path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
    if (path.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    // The <= lets the last piece be read: "a/.." gives "a" and then "..", which refuses the path.
    // Empty pieces, as in "a//b", are let through.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(start, end - start);
        if (piece == "..") return false;
        if (!piece.empty() && piece != "." && platform::is_reserved_name(piece)) return false;
        start = end + 1;
    }
    return true;
}

std::filesystem::path join_relative(const std::filesystem::path& folder,
                                    std::string_view relative) {
    std::string portable(relative);
    // Where "\" is an ordinary character in file names, "a\b" would otherwise be one name instead
    // of a folder and a file.
    std::replace(portable.begin(), portable.end(), '\\', '/');
    return folder / text::to_path(portable);
}

Result<std::string> game_address(std::string_view base_url, std::string_view name) {
    static constexpr std::string_view kBadAddress = "Indirizzo del gioco non valido.";
    auto url = net::url::parse(base_url);
    if (!url || url->has_opaque_path()) return fail(std::string(kBadAddress));
    // A base path of "/games/" ends in an empty segment; dropping it makes "a.txt" give
    // "/games/a.txt" and not "/games//a.txt".
    if (url->path.size() > 1 && url->path.back().empty()) url->path.pop_back();
    // A path of exactly "/" is one empty segment: the first piece takes its place.
    bool root_only = url->path.size() == 1 && url->path[0].empty();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view piece = name.substr(start, end - start);
        start = end + 1;
        if (piece == "." || piece == "..") continue;
        // Each piece stays one segment: "%" and, for web addresses, "\\" are encoded as well.
        std::string segment;
        for (char c : piece) {
            // A name is taken literally: "50%20.txt" becomes "50%2520.txt", which decodes to the
            // same name again.
            if (c == '%') {
                segment += "%25";
            } else if (c == '\\' && url->is_special()) {
                segment += "%5C";
            } else {
                net::url::percent_encode(segment, std::string_view(&c, 1),
                                         net::url::EncodeSet::Path);
            }
        }
        if (root_only) {
            url->path[0] = std::move(segment);
            root_only = false;
        } else {
            url->path.push_back(std::move(segment));
        }
    }
    return url->href();
}

}  // namespace BraskLauncher::service
