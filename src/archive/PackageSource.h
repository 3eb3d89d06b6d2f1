#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>

#include "platform/Folder.h"

namespace BraskLauncher::archive {

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveCloser>;

// Opens a package for reading with libzip through its own handle. The archive reader asks for a
// few kilobytes at a time; they are served from large reads at known offsets, so unpacking takes
// one system call per megabyte instead of two per read. `size` is the file's size. Null when the
// file is not a ZIP archive (an empty file is not one either) or cannot be read. The file must
// outlive the archive.
ZipArchive open_package(const platform::InputFile& package, uint64_t size, int flags);

}  // namespace BraskLauncher::archive
