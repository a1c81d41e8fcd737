#pragma once

// Downloads the page starts (a link with a download name to a page-made
// blob: URL) are saved into the user's download folder under a name of
// their own (download_destination.h). Any other download is cancelled with
// one line on standard error.
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace qv::app {

void save_downloads_into_download_folder(WebKitWebContext* context);

// Why a download is refused, or "" when the application's page started it:
// the view shows a document of the application's origin and the address
// downloaded is of that origin too (a blob: URL the page made).
std::string download_refusal(std::string_view view_uri, std::string_view request_uri);

}  // namespace qv::app
