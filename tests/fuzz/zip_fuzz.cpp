// libFuzzer target for the ZIP pieces read from a server's byte ranges: the end record found in
// an archive's tail, the central directory, and an entry unpacked from its own bytes.
// Build and run: tests/fuzz/run.sh [SECONDS]
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/EntryDecoder.h"
#include "archive/ZipDirectory.h"

using namespace BraskLauncher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto end = archive::find_zip_end(bytes, size);
    if (!end) return 0;
    // The end record never points outside the archive.
    if (end->directory_offset > size || end->directory_size > size - end->directory_offset)
        __builtin_trap();
    auto entries =
        archive::read_zip_directory(bytes.substr(end->directory_offset, end->directory_size), *end);
    if (!entries) return 0;
    for (const archive::ZipEntryInfo& entry : *entries) {
        if (entry.header_offset >= size) continue;
        archive::EntryDecoder decoder(entry);
        uint64_t produced = 0;
        std::string_view rest = bytes.substr(entry.header_offset);
        while (!rest.empty()) {
            auto piece = rest.substr(0, 7);
            rest.remove_prefix(piece.size());
            if (!decoder.feed(piece, [&](std::string_view out) {
                    produced += out.size();
                    return true;
                }))
                break;
        }
        // No entry gives more than its directory says.
        if (produced > entry.size) __builtin_trap();
        if (decoder.complete() && produced != entry.size) __builtin_trap();
    }
    return 0;
}
