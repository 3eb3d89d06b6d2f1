/*
 * Builds one GTK style sheet for the program's windows, dialogs and menus and installs it on the
 * default screen. install_theme() puts the colour definitions in front of the fixed rules, because
 * those rules refer to the palette by names such as @surface. The rules reach the main window and
 * the dialogs through the style classes that the header exports, while the menu rules match by
 * widget name. GTK must already be initialised, since the default screen is looked up here.
 */
#include "shell/gtk/Theme.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "shell/PageColours.h"

namespace BraskLauncher::shell {
namespace {

// In the page's colours (shell/PageColours.h), named by @define-color lines put before it.
constexpr const char* kStyle = R"CSS(
window.tandrel-main, window.tandrel-main > * { background-color: @ground; }

.tandrel-dialog, .tandrel-dialog .dialog-action-area, .tandrel-dialog box {
  background-color: @surface;
  color: @text;
}
.tandrel-dialog { border: 1px solid rgba(255, 255, 255, 0.16); }
.tandrel-dialog headerbar, .tandrel-dialog .titlebar {
  background: @ground_top;
  color: @text;
  border: 0;
  box-shadow: none;
}
.tandrel-dialog label { color: @text; font-size: 13px; }
.tandrel-dialog .dialog-action-area { padding: 14px 18px 18px; }
.tandrel-dialog button {
  background: rgba(255, 255, 255, 0.04);
  background-image: none;
  color: @text;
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
  background: @accent;
  border-color: @accent;
  color: #ffffff;
}
.tandrel-dialog button.suggested-action:hover { background: @accent_hover; }
.tandrel-dialog button:focus { outline: 2px solid @focus; outline-offset: 2px; }

/* The context menu of the page's text fields. */
window.popup, window.popup decoration { background-color: @surface; border-radius: 9px; }
menu, .menu, .context-menu {
  background-color: @surface;
  color: @text;
  border: 1px solid rgba(255, 255, 255, 0.16);
  border-radius: 9px;
  padding: 4px;
}
menu menuitem { color: @text; padding: 6px 14px; border-radius: 6px; text-shadow: none; }
menu menuitem label { color: inherit; }
menu menuitem:hover { background-color: @accent; color: #ffffff; }
menu menuitem:disabled, menu menuitem:disabled label { color: @muted; }
menu separator { background-color: rgba(255, 255, 255, 0.16); margin: 4px 6px; }
menu arrow { color: @text; }
)CSS";

// Writes one definition line for each palette colour. The names must match the @names used in
// kStyle: a rule that refers to a colour not defined here cannot resolve it.
std::string colour_definitions() {
    std::string out;
    auto define = [&](const char* name, page::Colour c) {
        char line[64];
        // Two hex digits per channel keep the leading zero: 7, 16, 255 becomes "#0710ff". The
        // longest line, for "accent_hover", is 36 characters and fits the buffer with its
        // terminator.
        std::snprintf(line, sizeof line, "@define-color %s #%02x%02x%02x;\n", name, c.red, c.green,
                      c.blue);
        out += line;
    };
    define("ground", page::kGround);
    define("ground_top", page::kGroundTop);
    define("surface", page::kSurface);
    define("text", page::kText);
    define("muted", page::kMuted);
    define("accent", page::kAccent);
    define("accent_hover", page::kAccentHover);
    define("focus", page::kFocus);
    return out;
}

}  // namespace

void install_theme() {
    std::string style = colour_definitions() + kStyle;
    GtkCssProvider* provider = gtk_css_provider_new();
    // A length of -1 makes GTK read up to the terminating null, which c_str() supplies.
    gtk_css_provider_load_from_data(provider, style.c_str(), -1, nullptr);
    // At application priority these rules win over the desktop theme but still yield to the user's
    // own style sheet.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so the one from the constructor can go.
    g_object_unref(provider);
}

}  // namespace BraskLauncher::shell
