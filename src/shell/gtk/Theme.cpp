#include "shell/gtk/Theme.h"

#include <gtk/gtk.h>

namespace BraskLauncher {
namespace {

// The page's tokens: ground #0b0809, surface #160f11, text #eceaee, muted #a8a1a8, accent #e3191f.
constexpr const char* kStyle = R"CSS(
window.tandrel-main, window.tandrel-main > * { background-color: #0b0809; }

.tandrel-dialog, .tandrel-dialog .dialog-action-area, .tandrel-dialog box {
  background-color: #160f11;
  color: #eceaee;
}
.tandrel-dialog { border: 1px solid rgba(255, 255, 255, 0.16); }
.tandrel-dialog headerbar, .tandrel-dialog .titlebar {
  background: #110c0e;
  color: #eceaee;
  border: 0;
  box-shadow: none;
}
.tandrel-dialog label { color: #eceaee; font-size: 13px; }
.tandrel-dialog .dialog-action-area { padding: 14px 18px 18px; }
.tandrel-dialog button {
  background: rgba(255, 255, 255, 0.04);
  background-image: none;
  color: #eceaee;
  border: 1px solid rgba(255, 255, 255, 0.16);
  border-radius: 9px;
  margin: 0 5px;
  padding: 9px 20px;
  box-shadow: none;
  text-shadow: none;
  -gtk-icon-shadow: none;
  font-weight: 600;
}
.tandrel-dialog button label { color: inherit; font-size: 14px; }
.tandrel-dialog button:hover { background: rgba(255, 255, 255, 0.08); }
.tandrel-dialog button.suggested-action {
  background: #e3191f;
  border-color: #e3191f;
  color: #ffffff;
}
.tandrel-dialog button.suggested-action:hover { background: #f0262c; }
.tandrel-dialog button:focus { outline: 2px solid #ff3b3b; outline-offset: 2px; }

/* The context menu of the page's text fields. */
window.popup, window.popup decoration { background-color: #160f11; border-radius: 9px; }
menu, .menu, .context-menu {
  background-color: #160f11;
  color: #eceaee;
  border: 1px solid rgba(255, 255, 255, 0.16);
  border-radius: 9px;
  padding: 4px;
}
menu menuitem { color: #eceaee; padding: 6px 14px; border-radius: 6px; text-shadow: none; }
menu menuitem label { color: inherit; }
menu menuitem:hover { background-color: #e3191f; color: #ffffff; }
menu menuitem:disabled, menu menuitem:disabled label { color: #a8a1a8; }
menu separator { background-color: rgba(255, 255, 255, 0.16); margin: 4px 6px; }
menu arrow { color: #eceaee; }
)CSS";

}  // namespace

void install_theme() {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace BraskLauncher
