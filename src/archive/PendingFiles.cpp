#include "archive/PendingFiles.h"

#include "core/CrashPoint.h"
#include "platform/Files.h"

namespace BraskLauncher::archive {
namespace {

// Every pending file keeps a few handles open: the count stays well under the process's limit.
constexpr size_t kMostFiles = 64;
// Pending bytes are on their way to the disk (their write-back was started), so they cost no
// memory of ours: every commit waits for the disk and flushes its cache, so the fewer the better,
// as long as a game far larger than this still commits as it goes.
constexpr uint64_t kMostBytes = uint64_t{1} << 30;

std::string write_error(const std::error_code& error) {
    return with_detail("Errore di scrittura: {}", platform::error_text(error));
}

}  // namespace

Result<void> PendingFiles::add(platform::StagedFile file) {
    std::lock_guard lock(m_lock);
    m_bytes += file.written();
    m_files.push_back(std::move(file));
    if (m_files.size() <= kMostFiles && m_bytes <= kMostBytes) return {};
    // The older half goes, in files and in bytes: the newer half is still being written back,
    // the file just added always among them.
    size_t count = 0;
    uint64_t left = m_bytes;
    while (count + 1 < m_files.size() &&
           (m_files.size() - count > kMostFiles / 2 || left > kMostBytes / 2)) {
        left -= m_files[count].written();
        ++count;
    }
    return commit_oldest(count);
}

Result<void> PendingFiles::commit() {
    std::lock_guard lock(m_lock);
    return commit_oldest(m_files.size());
}

Result<void> PendingFiles::commit_oldest(size_t count) {
    auto flushed_and_renamed = [&]() -> std::error_code {
        for (size_t i = 0; i < count; ++i) {
            if (auto error = m_files[i].flush()) return error;
        }
        for (size_t i = 0; i < count; ++i) {
            crash_point("extract-commit");
            if (auto error = m_files[i].commit(platform::Durability::Cached)) return error;
        }
        // The first flush of a folder takes the other renames of its journal commit with it.
        for (size_t i = 0; i < count; ++i) {
            if (auto error = m_files[i].flush_folder()) return error;
        }
        return {};
    };
    if (auto error = flushed_and_renamed()) {
        // Nothing more is put in place after a failure.
        m_files.clear();
        m_bytes = 0;
        return fail(write_error(error));
    }
    for (size_t i = 0; i < count; ++i) {
        m_bytes -= m_files.front().written();
        m_files.pop_front();
    }
    return {};
}

}  // namespace BraskLauncher::archive
