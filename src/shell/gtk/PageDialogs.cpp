/*
 * Shows the page's confirm and alert boxes as GTK dialogs and cuts the web view's context menu
 * down to editing actions. answer_script_dialog() returns without waiting and leaves the script
 * dialog referenced in a heap-allocated Pending. The GTK dialog's "response" or "destroy" handler
 * later passes the result to answer(), which closes the script dialog once; the destroy handler
 * then frees the Pending. shape_context_menu() finishes within its call, rebuilding WebKit's menu
 * in place.
 */
#include "shell/gtk/PageDialogs.h"

#include <string>

#include "core/BuildConfig.h"
#include "shell/gtk/Theme.h"

namespace BraskLauncher::shell {
namespace {

// One open dialog; the page waits until it is answered.
struct Pending {
    WebKitScriptDialog* script;
    bool answered = false;
};

void answer(Pending* pending, bool confirmed) {
    // A button press leads here twice, from "response" and then from "destroy"; by the second call
    // `script` has already been unreferenced.
    if (pending->answered) return;
    pending->answered = true;
    // Only a confirmation carries a yes or no; an alert is simply closed.
    if (webkit_script_dialog_get_dialog_type(pending->script) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(pending->script, confirmed);
    }
    // Closing lets the page's script go on, so the result has to be set before this.
    webkit_script_dialog_close(pending->script);
    webkit_script_dialog_unref(pending->script);
}

}  // namespace

gboolean answer_script_dialog(WebKitWebView*, WebKitScriptDialog* script, GtkWindow* parent) {
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
    if (type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;

    // The first line is the question; what follows it explains.
    std::string message = webkit_script_dialog_get_message(script);
    std::string detail;
    // Only the first newline splits: "Remove?\nFiles go.\nSaves stay." gives "Remove?" and a
    // detail of two lines. The tail is copied before resize() cuts it off.
    if (auto newline = message.find('\n'); newline != std::string::npos) {
        detail = message.substr(newline + 1);
        message.resize(newline);
    }
    // The "%s" format keeps a percent sign in the page's text from being read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", message.c_str());
    if (!detail.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(dialog), config::kProductName);
    // The texts are read, not selected: the keyboard moves between the buttons only.
    GtkWidget* texts = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_container_foreach(
        GTK_CONTAINER(texts),
        [](GtkWidget* child, gpointer) {
            if (GTK_IS_LABEL(child)) gtk_label_set_selectable(GTK_LABEL(child), FALSE);
        },
        nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(dialog), kDialogClass);

    GtkWidget* confirm = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Annulla", GTK_RESPONSE_CANCEL);
        confirm = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Conferma", GTK_RESPONSE_OK);
    } else {
        confirm = gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(confirm), "suggested-action");

    // The extra reference keeps the script dialog valid after this function returns; answer()
    // gives it back.
    auto* pending = new Pending{webkit_script_dialog_ref(script)};
    // Any response but OK, including the one GTK sends when the dialog's close button is used,
    // counts as declined. Destroying the dialog fires the "destroy" handler below, which deletes
    // `p`, so nothing may touch `p` after that line.
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* self, gint response, Pending* p) {
                         answer(p, response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     pending);
    // Closed without an answer (the window went away): declined.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, Pending* p) {
                         answer(p, false);
                         delete p;
                     }),
                     pending);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    // What cannot be undone is never one key press away: a confirmation starts on "Annulla".
    gtk_widget_grab_focus(
        type == WEBKIT_SCRIPT_DIALOG_CONFIRM
            ? gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL)
            : confirm);
    return TRUE;
}

gboolean shape_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                            WebKitHitTestResult* hit) {
    // TRUE from this signal suppresses the menu altogether.
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    struct Entry {
        WebKitContextMenuAction action;
        const char* label;
    };
    static constexpr Entry kEditing[] = {
        {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Taglia"},
        {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copia"},
        {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Incolla"},
        {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "Elimina"},
        {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Seleziona tutto"},
    };
    // Records which editing actions WebKit offered for this click, before the menu is emptied. An
    // offered action that is not in the table, such as reload, is lost in the rebuild.
    bool present[std::size(kEditing)] = {};
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto action =
            webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
        for (size_t i = 0; i < std::size(kEditing); ++i) present[i] |= kEditing[i].action == action;
    }
    webkit_context_menu_remove_all(menu);
    for (size_t i = 0; i < std::size(kEditing); ++i) {
        if (!present[i]) continue;
        // The separator needs something above it: when "Seleziona tutto" is the only action left,
        // the menu starts with it directly.
        if (kEditing[i].action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL &&
            webkit_context_menu_get_n_items(menu) > 0) {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        }
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                             kEditing[i].action, kEditing[i].label));
    }
    // If none of the editing actions was offered, the menu is suppressed rather than shown empty.
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace BraskLauncher::shell
