#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "core/Result.h"
#include "platform/Folder.h"

namespace BraskLauncher::archive {

// Unpacked files waiting to be put in place. A file's write-back is started as soon as its bytes
// are written; it is renamed over its real name only once those bytes are on the disk, so that no
// name ever leads to bytes a power cut could lose. Instead of waiting for each file's flush, the
// oldest files are committed together while newer ones are still being written: by then the disk
// has mostly written them, and one journal commit carries all their renames. Packages unpacked side
// by side share one window: adding and committing may come from several threads.
class PendingFiles {
  public:
    PendingFiles() = default;
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    // Files still pending are dropped: their temporary names go, their real names keep the old
    // files.
    ~PendingFiles() = default;

    // A complete file, its write-back started. When too many files or bytes are pending, the
    // oldest are committed first.
    Result<void> add(platform::StagedFile file);
    // Commits every pending file: flushed, renamed in the order they were added, folders flushed.
    // Stops at the first failure; files renamed before it stay.
    Result<void> commit();

  private:
    Result<void> commit_oldest(size_t count);

    std::mutex m_lock;  // guards everything below
    std::deque<platform::StagedFile> m_files;
    uint64_t m_bytes = 0;
};

}  // namespace BraskLauncher::archive
