#include "app/InstallFolder.h"

#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace BraskLauncher::app {

std::filesystem::path default_install_folder() {
    return platform::data_dir().value_or(".") / "Tandrel" / "Games";
}

std::filesystem::path install_folder(AppState& state) {
    auto stored = state.settings.with([](Settings& s) { return s.install_dir; });
    if (stored) return text::to_path(*stored);
    return default_install_folder();
}

Result<std::string> choose_install_folder(AppState& state, std::string_view text) {
    std::string path(text::trim_unicode(text));
    // A NUL would cut the path short at every system call: the games would land in its parent.
    if (!platform::is_absolute_folder_text(path) || path.find('\0') != std::string::npos) {
        return fail("Inserisci un percorso completo, per esempio D:\\Giochi\\Tandrel.");
    }
    std::error_code error;
    std::filesystem::create_directories(text::to_path(path), error);
    // create_directories reports no error for an existing folder, but one for a file in the way.
    if (error)
        return fail(with_detail("Cartella non utilizzabile: {}", platform::error_text(error)));

    auto saved = state.settings.with([&](Settings& s) {
        s.install_dir = path;
        return save_settings(s);
    });
    if (!saved) return fail(saved.error());
    return path;
}

}  // namespace BraskLauncher::app
