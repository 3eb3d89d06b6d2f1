// libFuzzer target for the readers of outside input: the strict JSON reader that every document
// goes through, and the URL parser that reads every published address.
// Build and run: tests/fuzz/run.sh [SECONDS]
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/StrictJson.h"
#include "net/Url.h"

using namespace BraskLauncher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto bom : {json::Bom::Forbidden, json::Bom::SkipOne}) {
        auto doc = json::parse_strict(bytes, bom);
        if (!doc) continue;
        // Whatever was accepted must survive a round trip unchanged.
        auto again = json::parse_strict(doc->dump(), json::Bom::Forbidden);
        if (!again || *again != *doc) __builtin_trap();
        // The typed reads of the envelope and the settings never throw, whatever the types.
        json::ObjectReader r(*doc);
        (void)r.text("status", json::NullIs::Invalid);
        (void)r.text("token", json::NullIs::Absent);
        (void)r.int64("online_players", json::NullIs::Absent);
        (void)r.uint64("size", json::NullIs::Invalid);
        (void)r.array("tags", json::NullIs::Absent);
        (void)r.object("fileMap", json::NullIs::Absent);
    }
    // A parsed address serialises to text that parses back to the same address.
    if (auto url = net::url::parse(bytes)) {
        auto again = net::url::parse(url->href());
        if (!again || again->href() != url->href()) __builtin_trap();
    }
    return 0;
}
