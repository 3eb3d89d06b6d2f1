#pragma once

#include "platform/Digest.h"
#include "platform/Folder.h"

namespace BraskLauncher::archive {

// Does the open file hold exactly the expected bytes? Reads it in 1 MiB blocks from its start and
// leaves it rewound, so the caller goes on with the very file it checked. A read error is a no.
bool holds_digest(platform::InputFile& file, const ExpectedDigest& expected);

}  // namespace BraskLauncher::archive
