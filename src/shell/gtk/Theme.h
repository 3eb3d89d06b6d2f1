#pragma once

namespace BraskLauncher::shell {

// The look of the program's own GTK parts (the window's ground, the confirmation dialog): the
// page's palette, so that nothing light shows before the page or beside it.
void install_theme();

inline constexpr const char* kMainWindowClass = "tandrel-main";
inline constexpr const char* kDialogClass = "tandrel-dialog";

}  // namespace BraskLauncher::shell
