#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace BraskLauncher::test {

struct ZipEntry {
    std::string name;
    std::string data;
    int32_t method = ZIP_CM_DEFLATE;
    uint32_t unix_mode = 0100644;  // 0 leaves the entry without a Unix mode
    bool encrypted = false;
};

// Writes a ZIP archive with exactly these entries, in this order.
inline bool write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    std::filesystem::remove(path);
    int error = 0;
    zip_t* archive = zip_open(reinterpret_cast<const char*>(path.u8string().c_str()),
                              ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) return false;
    for (const ZipEntry& e : entries) {
        zip_int64_t index;
        if (!e.name.empty() && e.name.back() == '/' && e.data.empty()) {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            index =
                zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, e.method, 0) != 0 ||
            (e.encrypted && zip_file_set_encryption(archive, i, ZIP_EM_AES_256, "segreta") != 0)) {
            zip_discard(archive);
            return false;
        }
        // A fixed time: the same entries always give the same bytes, whenever they are written.
        zip_file_set_mtime(archive, i, 1577836800, 0);
        if (e.unix_mode)
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, e.unix_mode << 16);
    }
    return zip_close(archive) == 0;
}

}  // namespace BraskLauncher::test
