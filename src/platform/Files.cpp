// The parts of file handling that are the same on every system.

#include "platform/Files.h"

namespace BraskLauncher::platform {

std::error_code write_file(const std::filesystem::path& path, std::string_view bytes) {
    auto file = OutputFile::create(path, OutputFile::Kind::Regular);
    if (!file) return file.error();
    std::error_code error = file->write(bytes);
    std::error_code closed = file->close();
    return error ? error : closed;
}

}  // namespace BraskLauncher::platform
