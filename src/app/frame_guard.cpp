#include "app/frame_guard.h"

#include <webkit2/webkit2.h>

#include "app_rules/bridge_message.h"

namespace qv::app {

std::string frame_guard_source() {
    // In the top frame, and in a frame whose every ancestor is a document
    // of this origin, it does nothing. Under any other ancestor (reading its
    // document is refused) it stops the parser, so no script or markup of the
    // document after this point is read, and drops what the document holds.
    return R"JS((() => {
  let framedByOthers = false;
  for (let w = window; w !== w.top && !framedByOthers; ) {
    w = w.parent;
    try {
      framedByOthers = !w.document;
    } catch (e) {
      framedByOthers = true;
    }
  }
  if (!framedByOthers) return;
  window.stop();
  const blank = () => document.replaceChildren();
  blank();
  document.addEventListener('readystatechange', blank);
})();)JS";
}

void install_frame_guard(WebKitUserContentManager* content) {
    const std::string source = frame_guard_source();
    const std::string allowed = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace qv::app
