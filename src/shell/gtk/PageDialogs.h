#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace BraskLauncher::shell {

// The page's confirmation and message boxes, answered by the program's own dialog: titled with
// the product name, Italian buttons, the page's look. Other kinds keep WebKit's default.
gboolean answer_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, GtkWindow* parent);

// The right-click menu: none outside text fields; inside them only the editing actions, in
// Italian.
gboolean shape_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                            WebKitHitTestResult* hit);

}  // namespace BraskLauncher::shell
