#pragma once

// The application's documents are never shown inside a frame of another
// origin: the web view does not apply the policy's `frame-ancestors` to
// documents of the app's own scheme, so a script in every frame of the app's
// origin leaves such a framed document blank before any of its own script
// runs.
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace qv::app {

// The script's source (runs at document start in every frame).
std::string frame_guard_source();

void install_frame_guard(WebKitUserContentManager* content);

}  // namespace qv::app
