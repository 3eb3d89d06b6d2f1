#pragma once

// The system's list of installed programs, where an installer put Tandrel in it.

#include <filesystem>
#include <string_view>

namespace BraskLauncher::platform {

// The uninstall entry of Tandrel (Windows: HKEY_CURRENT_USER\...\Uninstall\Tandrel), written by
// the per-user installer.
inline constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tandrel";

// The program in `folder` has replaced itself with `version`: the entry of an installation in
// that folder shows the new version. Nothing when there is no such entry (a portable copy, or
// another installation), and nothing on Linux, whose packages keep their own records. Failures
// are ignored: the update itself has succeeded.
void record_installed_version(const std::filesystem::path& folder, std::string_view version);

}  // namespace BraskLauncher::platform
