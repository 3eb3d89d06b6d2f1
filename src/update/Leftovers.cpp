#include "update/Leftovers.h"

#include <array>
#include <string>

#include "core/BuildConfig.h"
#include "platform/Files.h"
#include "platform/Folder.h"

namespace BraskLauncher::update {

namespace {

using platform::EntryKind;

// Both programs live in one folder and an update replaces both, so each protects the other's
// previous copy too: a command line started right after a window update cut short must not
// delete the only whole copy of the window program.
bool is_own_program(std::string_view name, std::string_view running_name) {
    return name == running_name || name == config::kWindowProgram ||
           name == config::kCommandLineProgram;
}

bool has_old_extension(std::string_view name) {
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && name.substr(dot + 1) == "old";
}

void settle(const platform::Folder& folder, const std::string& name,
            std::string_view running_name) {
    const EntryKind kind = folder.entry(name).kind;
    if (kind == EntryKind::Folder) return;  // a folder named like a leftover stays
    const std::string program = name.substr(0, name.size() - 4);
    if (kind == EntryKind::File && is_own_program(program, running_name) &&
        !platform::is_runnable_program(folder.path() / program)) {
        // The update was cut before the new program was whole: the previous one returns.
        (void)folder.move_to(name, folder, program);
        return;
    }
    (void)folder.remove_file(name);
}

}  // namespace

void remove_update_leftovers(const std::filesystem::path& path, std::string_view running_name) {
    auto folder = platform::Folder::open(path);
    if (!folder) return;
    auto names = folder->list();
    if (!names) return;
    for (const std::string& name : *names) {
        if (name.starts_with(".tandrel-staging-") || name.starts_with(".tandrel-previous-")) {
            // Not followed: a link of that name goes as a link.
            (void)folder->remove_tree(name);
            continue;
        }
        if (has_old_extension(name)) settle(*folder, name, running_name);
    }
}

}  // namespace BraskLauncher::update
