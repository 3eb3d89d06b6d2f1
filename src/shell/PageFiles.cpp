/*
 * Looks up the page's embedded files by exact path and adds the MIME type their extension calls
 * for.
 */
#include "shell/PageFiles.h"

namespace BraskLauncher::shell::page {
namespace {

std::string_view mime_type_of(std::string_view path) {
    struct Entry {
        std::string_view extension, type;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html"},   {".css", "text/css"},   {".js", "text/javascript"},
        {".png", "image/png"},    {".jpg", "image/jpeg"}, {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    };
    // The match is case-sensitive: "/a.PNG" gets the fallback type.
    for (const auto& [extension, type] : kTypes) {
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace

std::optional<Served> find_page_file(std::string_view path) {
    // Replacing the path before the search also makes "/" yield text/html, as the type is taken
    // from `path`.
    if (path.empty() || path == "/") path = "/index.html";
    for (const PageFile& file : page_files()) {
        if (file.path == path) return Served{file.bytes, mime_type_of(path)};
    }
    return std::nullopt;
}

}  // namespace BraskLauncher::shell::page
