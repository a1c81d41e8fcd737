/*
 * Shows the page's alerts, confirms, prompts and leave-page questions as GTK message dialogs modal
 * to the owning window. on_script_dialog builds one dialog for each request and returns TRUE, so
 * WebKit shows nothing of its own. It also makes an OpenDialog that holds a ref on the request and
 * a weak pointer to the view. The dialog's response answers the request and destroys the dialog.
 * The destroy handler answers "not confirmed" if nothing answered yet, then drops the weak pointer
 * and the ref and frees the record.
 */
#include "app/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qv::app {

namespace {

// Data for each view, bound to the signal connection and freed by free_owner when that connection
// goes.
struct DialogOwner {
    GtkWindow* window;
    std::string title;
};

// One open dialog and the page's request it answers.
struct OpenDialog {
    WebKitScriptDialog* request;
    WebKitWebView* view;  // weak: null once the view is gone
    GtkWidget* entry = nullptr;
    bool answered = false;
};

// Both on_response and on_destroyed call this, so the answered flag makes the request get exactly
// one answer.
void answer(OpenDialog* open, bool confirmed) {
    if (open->answered)
        return;
    open->answered = true;
    // The weak pointer set at on_script_dialog nulls this field when the view is finalized.
    if (open->view == nullptr)
        return;  // the page is gone: nobody waits for the answer
    switch (webkit_script_dialog_get_dialog_type(open->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(open->request, confirmed ? TRUE : FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A cancelled prompt answers null: no text is set.
        if (confirmed && open->entry != nullptr)
            webkit_script_dialog_prompt_set_text(open->request, gtk_entry_get_text(GTK_ENTRY(open->entry)));
        break;
    default:
        break;
    }
    webkit_script_dialog_close(open->request);
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
    // Any other response, such as Cancel or closing the dialog with Escape or the window's close
    // button, counts as not confirmed.
    answer(static_cast<OpenDialog*>(data), response == GTK_RESPONSE_OK || response == GTK_RESPONSE_ACCEPT);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also runs when the parent window is destroyed (GTK_DIALOG_DESTROY_WITH_PARENT) without a
// response, so such a dialog still answers false.
void on_destroyed(GtkWidget*, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    answer(open, false);
    if (open->view != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(open->view), reinterpret_cast<gpointer*>(&open->view));
    // Balances the webkit_script_dialog_ref taken when the OpenDialog was made.
    webkit_script_dialog_unref(open->request);
    delete open;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
    if (webkit_web_view_is_controlled_by_automation(view))
        return FALSE;
    const auto* owner = static_cast<const DialogOwner*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    // An alert gets only the OK button; every other type also gets a cancel button.
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;

    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    // The message goes through "%s", so a percent sign in the page's text is shown as it is and
    // not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(owner->window, flags, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(request));
    gtk_window_set_title(GTK_WINDOW(dialog), owner->title.c_str());
    if (question)
        gtk_dialog_add_button(GTK_DIALOG(dialog), leaving ? "_Stay on Page" : "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), leaving ? "_Leave Page" : "_OK", GTK_RESPONSE_OK);
    // With the prompt's entry set to activate the default, Enter in the entry confirms.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    auto* open = new OpenDialog{webkit_script_dialog_ref(request), view};
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&open->view));
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        open->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(open->entry), webkit_script_dialog_prompt_get_default_text(request));
        gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), open->entry,
                         FALSE, FALSE, 0);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroyed), open);
    gtk_widget_show_all(dialog);
    // TRUE tells WebKit the dialog is handled here; the answer comes later through answer().
    return TRUE;
}

// Destroy notify of the signal connection: frees the DialogOwner made in
// show_script_dialogs_as_own.
void free_owner(gpointer data, GClosure*) { delete static_cast<DialogOwner*>(data); }

}  // namespace

void show_script_dialogs_as_own(WebKitWebView* view, GtkWindow* window, std::string title) {
    g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog),
                          new DialogOwner{window, std::move(title)}, free_owner, GConnectFlags{});
}

}  // namespace qv::app
