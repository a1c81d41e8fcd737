#pragma once

// Downloads the page starts (a link with a download name to a page-made
// blob: URL) are saved into the user's download folder under a name of
// their own (download_destination.h).
typedef struct _WebKitWebContext WebKitWebContext;

namespace qv::app {

void save_downloads_into_download_folder(WebKitWebContext* context);

}  // namespace qv::app
