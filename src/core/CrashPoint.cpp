/*
 * Ends the process without clean-up at a chosen pass through a named place; the setting is read
 * once, on the first call, and kept.
 */
#include "core/CrashPoint.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>

namespace BraskLauncher {
namespace {

struct Target {
    std::string name;
    long nth = 1;
};

const Target* target() {
    static const Target* chosen = []() -> const Target* {
        const char* value = std::getenv("TANDREL_CRASH_AT");
        if (!value || !*value) return nullptr;
        auto* t = new Target{value};
        // "extract-write:3" gives that name and 3; without readable digits nth stays 1. The digits
        // lie inside name, so they are parsed before it is cut.
        if (auto colon = t->name.rfind(':'); colon != std::string::npos) {
            const char* digits = t->name.data() + colon + 1;
            std::from_chars(digits, t->name.data() + t->name.size(), t->nth);
            t->name.resize(colon);
        }
        return t;
    }();
    return chosen;
}

}  // namespace

void crash_point(std::string_view name) {
    const Target* t = target();
    if (!t || t->name != name) return;
    static std::atomic<long> passes{0};
    if (++passes == t->nth) std::_Exit(137);
}

}  // namespace BraskLauncher
