/*
 * Makes the injected page script by splicing this launch's values into the built-in script text.
 * The placeholder's position is found at compile time, and static assertions require it to occur
 * exactly once, so the splice at run time cannot miss or touch a second copy.
 */
#include "app/page_script.h"

#include <nlohmann/json.hpp>

#include "app_rules/bridge_message.h"
#include "page_script_text.h"  // generated from page_script.js

namespace qv::app {

namespace {

// The one place in page_script.js that this launch's values replace.
constexpr std::string_view kLaunchPlaceholder = "/* launch values */ { key: '', channelUrl: '', placeDepth: 0 }";
constexpr std::size_t kLaunchAt = kPageScriptText.find(kLaunchPlaceholder);
static_assert(kLaunchAt != std::string_view::npos, "page_script.js lost its launch values placeholder");
static_assert(kPageScriptText.find(kLaunchPlaceholder, kLaunchAt + 1) == std::string_view::npos,
              "page_script.js holds its launch values placeholder more than once");

}  // namespace

std::string page_script_source(std::string_view key) {
    const nlohmann::json launch = {
        {"key", std::string(key)},
        {"channelUrl", std::string(kAppOrigin) + std::string(kBridgeCallPath)},
        {"placeDepth", kMaxBytePlaceDepth},
    };
    std::string source(kPageScriptText.substr(0, kLaunchAt));
    // Dumped compact with non-ASCII escaped, so the object is a plain JavaScript literal; invalid
    // UTF-8 in the key becomes U+FFFD instead of throwing.
    source += launch.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // Text before the placeholder, the literal, then the rest: "A" + placeholder + "B" becomes
    // "A{...}B".
    source += kPageScriptText.substr(kLaunchAt + kLaunchPlaceholder.size());
    return source;
}

}  // namespace qv::app
