#pragma once

#include <filesystem>
#include <string_view>

#include "archive/PendingFiles.h"
#include "core/Result.h"
#include "platform/Folder.h"

namespace BraskLauncher::archive {

// True when an entry name stays inside the destination: no NUL, no drive or network prefix, not
// rooted, and no ".." that climbs above the start ("/" and "\" both separate components).
bool is_enclosed_entry_name(std::string_view name);

// Unpacks one ZIP package (stored and deflate entries, CRC-32 checked) into a folder, streaming
// each entry. Every file is written under a temporary name beside its place and renamed over the
// old file only once its data is complete, checked and on the disk, so each file is either the
// old one or the new one, after a kill or a power cut alike; a few files at a time are flushed
// together. Nothing in the destination is followed: a link or a file where a folder belongs is
// replaced by a real folder. Unsafe names are skipped; files finished before a failure stay.
// Blocking. With a staging folder (on the same file system), the temporary files are kept there
// instead, so that a process killed midway leaves nothing of them in the destination.
enum class LinkEntries {
    AsFiles,  // a link entry becomes a plain file holding the link's text
    Skip,     // a link entry is left out
};

// With `pending`, the last files unpacked may still be pending when it returns, to be committed
// with those of the next packages: the caller commits them before anything relies on them.
Result<void> extract_zip(const platform::InputFile& package, const platform::Folder& destination,
                         const platform::Folder* staging = nullptr,
                         LinkEntries links = LinkEntries::AsFiles, PendingFiles* pending = nullptr);

// The same, opening the package and the destination (created when missing) by path.
Result<void> extract_zip(const std::filesystem::path& package,
                         const std::filesystem::path& destination);

}  // namespace BraskLauncher::archive
