#pragma once

// Script dialogs (alert, confirm, prompt, the leave-page question) shown as
// the application's own: a message dialog titled with the product name,
// modal to the window that holds the view, with the page's text unchanged.
// A view a WebDriver session drives keeps WebKit's own dialog, the one the
// driver's alert commands read and answer.
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::app {

void show_script_dialogs_as_own(WebKitWebView* view, GtkWindow* window, std::string title);

}  // namespace qv::app
