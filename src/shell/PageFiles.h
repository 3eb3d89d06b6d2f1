#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace BraskLauncher::shell::page {

// One file of the page, carried inside the executable.
struct PageFile {
    std::string_view path;  // "/index.html"
    std::string_view bytes;
};

const std::vector<PageFile>& page_files();

struct Served {
    std::string_view bytes;
    std::string_view mime_type;
};

// The file at a page path ("/" means the start page), with its MIME type.
std::optional<Served> find_page_file(std::string_view path);

// The policy every page response carries, and the page's only statement of it: nothing from the
// network at all. Game covers come
// through the launcher (shell/Pictures.h), which checks them before the engine decodes them.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' tandrel:; style-src 'self' tandrel:; img-src 'self' "
    "tandrel: data:; "
    "font-src 'self' tandrel:; connect-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace BraskLauncher::shell::page
