/*
 * Tests two helpers of the app's asset scheme. asset_request_path gives the path a URI asks for,
 * or "" for a URI that is not of the app origin. start_page_url builds the address the window
 * opens for the manifest's start document.
 */
#include "app/asset_scheme.h"

#include <gtest/gtest.h>

#include "app/main_window.h"

namespace qv::app {
namespace {

TEST(AssetRequestPath, IsThePathAsWrittenForTheAppOriginOnly) {
    // The query and fragment are dropped and percent escapes stay as written. Scheme and host
    // match without regard to case. An explicit port, another host or another scheme all give "".
    const std::pair<std::string, std::string> cases[] = {
        {"quorvend://localhost/", "/"},
        {"quorvend://localhost", "/"},
        {"quorvend://localhost/index.html", "/index.html"},
        {"quorvend://localhost/help?x=1#top", "/help"},
        {"quorvend://localhost/a%20b/c.txt", "/a%20b/c.txt"},
        {"QUORVEND://LOCALHOST/x.js", "/x.js"},
        {"quorvend://localhost:81/x.js", ""},
        {"quorvend://elsewhere/x.js", ""},
        {"http://localhost/x.js", ""},
    };
    for (const auto& [uri, path] : cases)
        EXPECT_EQ(asset_request_path(uri), path) << uri;
}

TEST(StartPageUrl, ServesTheRootDocumentAtTheOriginsRoot) {
    // The root document is served at the origin's root, with or without a leading slash, rather
    // than under its own name.
    EXPECT_EQ(start_page_url("index.html"), "quorvend://localhost/");
    EXPECT_EQ(start_page_url("/index.html"), "quorvend://localhost/");
    EXPECT_EQ(start_page_url("help"), "quorvend://localhost/help");
}

}  // namespace
}  // namespace qv::app
