#pragma once

#include <string>
#include <vector>

#include "core/Result.h"
#include "core/Runtime.h"
#include "games/ProgressTracker.h"
#include "net/HttpClient.h"
#include "platform/Folder.h"
#include "service/Manifest.h"

namespace BraskLauncher::games {

// Repair and update file by file, for manifests that describe each file (size and SHA-256).

// The files of a package whose local copy is missing or differs from its description (hashed in
// full when its size is right). Blocking.
std::vector<const service::GameFile*> files_to_fetch(const service::Manifest& manifest,
                                                     uint32_t package,
                                                     const platform::Folder& game);

// Whether fetching these files one by one can pay before anything is asked: the package is big
// enough and they are not all of its files.
bool worth_ranges(const service::Manifest& manifest, uint32_t package,
                  const std::vector<const service::GameFile*>& files);

struct FileFetchContext {
    net::http::Client client;
    Runtime& runtime;
    ProgressTracker& tracker;
    std::function<bool()> cancelled;
    const platform::Folder& game;
    const platform::Folder& staging;  // on the game's file system, for the files being written
};

enum class FileFetchOutcome {
    Done,          // every file is in place, checked
    WholePackage,  // ranges do not pay or the server does not serve them as asked: fetch it all
};

// Fetches the files from the package at `address` by byte ranges: the central directory from its
// tail, then each file's entry alone. Each file is written under a temporary name and put in
// place only once its size, CRC-32 and SHA-256 are right; a file that is not is never put in
// place, and the whole package is fetched instead. Fails only when cancelled or a file cannot be
// written (the extraction's own text).
Task<Result<FileFetchOutcome>> fetch_files(FileFetchContext context, std::string address,
                                           const service::Package& package,
                                           std::vector<const service::GameFile*> files,
                                           std::string label);

}  // namespace BraskLauncher::games
