/*
 * Streams an open file through a digest in blocks, so memory stays at one block whatever the
 * file's size, and answers no when a rewind or read fails.
 */
#include "archive/PackageCheck.h"

#include <vector>

namespace BraskLauncher::archive {

bool holds_digest(platform::InputFile& file, const ExpectedDigest& expected) {
    if (file.rewind()) return false;
    Digest digest(expected.kind);
    std::vector<char> block(1 << 20);
    while (true) {
        auto n = file.read(block);
        if (!n) return false;
        if (*n == 0) break;
        digest.update(std::string_view(block.data(), *n));
    }
    return !file.rewind() && expected.matches(digest.hex());
}

}  // namespace BraskLauncher::archive
