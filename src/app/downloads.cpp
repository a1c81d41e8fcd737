/*
 * Decides whether and where web downloads are saved. save_downloads_into_download_folder hooks
 * download-started. on_download_started cancels any download whose view or address is not of the
 * app's origin, and otherwise connects decide-destination and failed. The destination handler
 * reserves a fresh file in the download folder and attaches the ReservedFile to the download
 * object. The failed handler can then release that file, and the object's destruction frees it.
 */
#include "app/downloads.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app_rules/bridge_message.h"
#include "app_rules/download_destination.h"
#include "app_rules/navigation_rule.h"
#include "app/thread_check.h"

namespace qv::app {

namespace {

// The file reserved for one download; freed with the download object.
void free_reserved(gpointer data) { delete static_cast<ReservedFile*>(data); }

constexpr const char* kReservedKey = "qv-reserved-file";

// Returning TRUE tells WebKit the destination was decided here, and it is returned on the cancel
// path too.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer) {
    QV_MAIN_THREAD_ONLY();
    const std::string folder = download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
    // A null suggested name is passed as "", which download_file_name turns into "download".
    auto reserved = reserve_download_file(folder, download_file_name(suggested_filename != nullptr ? suggested_filename : ""));
    if (!reserved) {
        std::fprintf(stderr, "Download not saved: %s\n", reserved.error().message.c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    // The empty file is ours: the download fills it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, reserved->path().c_str());
    // The object data owns the ReservedFile and deletes it through free_reserved when the download
    // object drops its data.
    g_object_set_data_full(G_OBJECT(download), kReservedKey, new ReservedFile(std::move(reserved).value()), free_reserved);
    return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
    QV_MAIN_THREAD_ONLY();
    // The data is set only once a file was reserved, so a failure before that finds nothing to
    // release.
    if (auto* reserved = static_cast<ReservedFile*>(g_object_get_data(G_OBJECT(download), kReservedKey)))
        reserved->release();
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    QV_MAIN_THREAD_ONLY();
    WebKitWebView* view = webkit_download_get_web_view(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* view_uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    const char* request_uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // A download with no view or no request is judged on empty URIs rather than skipped.
    const std::string refusal =
        download_refusal(view_uri != nullptr ? view_uri : "", request_uri != nullptr ? request_uri : "");
    if (!refusal.empty()) {
        std::fprintf(stderr, "Download not saved: %s\n", refusal.c_str());
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

std::string download_refusal(std::string_view view_uri, std::string_view request_uri) {
    // A page the navigation rule lets into the window (the sign-in host's)
    // must not write into the user's folders: only what the application's
    // own page makes, from its own origin, is saved.
    const std::string page = navigation_origin(view_uri);
    // The page is checked first, so the message names a foreign page even when the address is
    // foreign too.
    if (page != kAppOrigin)
        return "it was started by " + (page.empty() ? std::string("a page of no origin") : page) +
               ", not by the application's page";
    const std::string source = navigation_origin(request_uri);
    if (source != kAppOrigin)
        return "its address is of " + (source.empty() ? std::string("no origin") : source) +
               ", not of the application";
    return {};
}

void save_downloads_into_download_folder(WebKitWebContext* context) {
    QV_MAIN_THREAD_ONLY();
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace qv::app
