// End to end: the build's own capture scripts, Debian's Chromium and
// ChromeDriver, a page on a loopback address, the command driver.
#include <gtest/gtest.h>

#include "capture/capture_fixtures.h"
#include "support/invoke_client.h"
#include "support/test_env.h"
#include "support/temp_folder.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using test::PageServer;

const char* const kTallPage = R"(<!doctype html>
<html><head><title>capture</title>
<style>html,body{margin:0} .block{height:1000px} .a{background:#c00} .b{background:#0c0} .c{background:#00c}</style>
</head><body><div class="block a"></div><div class="block b"></div><div class="block c"></div></body></html>)";

test::InvokeOptions capture_options() {
    test::InvokeOptions options;
    options.time_limit = std::chrono::seconds(240);
    return options;
}

TEST(RealCapture, ChromeCapturesAtTheGivenSizeAndTheFileIsDeletedAfter) {
    PageServer server(kTallPage);
    const auto run = test::invoke_requests(
        {test::request(1, "capture_with_chrome", {{"url", server.url()}, {"width", 640}, {"length", 480}}),
         test::request(2, "capture_with_chrome", {{"url", server.url()}, {"width", 500}, {"length", nullptr}})},
        capture_options());
    const core::Json* sized = run.answer(1);
    const core::Json* whole = run.answer(2);
    ASSERT_NE(sized, nullptr) << run.transcript();
    ASSERT_NE(whole, nullptr) << run.transcript();
    ASSERT_TRUE(sized->contains("ok")) << run.transcript();
    ASSERT_TRUE(whole->contains("ok")) << run.transcript();

    const fs::path screenshots = fs::path(test::build_dir()) / "functional" / "screenshots";
    const std::string sized_path = test::saved_path(sized->at("ok").get<std::string>());
    const std::string whole_path = test::saved_path(whole->at("ok").get<std::string>());
    for (const auto& path : {sized_path, whole_path}) {
        ASSERT_FALSE(path.empty()) << run.transcript();
        EXPECT_TRUE(fs::path(path).is_absolute()) << path;
        EXPECT_TRUE(path.ends_with(".png")) << path;
        EXPECT_EQ(fs::canonical(fs::path(path).parent_path()), fs::canonical(screenshots)) << path;
    }
    const auto sized_png = test::png_size(sized_path);
    EXPECT_EQ(sized_png.width, 640u);
    EXPECT_EQ(sized_png.height, 480u);
    // Without a length the whole page is captured.
    const auto whole_png = test::png_size(whole_path);
    EXPECT_EQ(whole_png.width, 500u);
    EXPECT_EQ(whole_png.height, 3000u);
    EXPECT_GE(server.requests(), 2);

    const auto removal = test::invoke_requests({test::request(3, "delete_local_file", {{"filePath", sized_path}}),
                                                test::request(4, "delete_local_file", {{"filePath", whole_path}})});
    ASSERT_NE(removal.answer(3), nullptr) << removal.transcript();
    ASSERT_NE(removal.answer(4), nullptr) << removal.transcript();
    EXPECT_EQ(removal.answer(3)->value("ok", core::Json()),
              "Successfully deleted local file: " + fs::path(sized_path).filename().string());
    EXPECT_EQ(removal.answer(4)->value("ok", core::Json()),
              "Successfully deleted local file: " + fs::path(whole_path).filename().string());
    EXPECT_FALSE(fs::exists(sized_path));
    EXPECT_FALSE(fs::exists(whole_path));
}

TEST(RealCapture, ScriptReportsAPageThatCannotBeLoaded) {
    // A port nothing listens on: the server is stopped before the capture.
    std::string url;
    {
        PageServer server("<p>gone</p>");
        url = server.url();
    }
    const auto run = test::invoke_requests(
        {test::request(1, "capture_with_chrome", {{"url", url}, {"width", 320}, {"length", 200}})}, capture_options());
    const core::Json* line = run.answer(1);
    ASSERT_NE(line, nullptr) << run.transcript();
    ASSERT_TRUE(line->contains("err")) << *line;
    const std::string error = line->at("err").get<std::string>();
    EXPECT_TRUE(error.starts_with("Chrome capture failed:\nSTDOUT:\n")) << error;
    EXPECT_NE(error.find("Could not load " + url), std::string::npos) << error;
}

TEST(RealCapture, ScriptBoundsThePageLoadWithItsOwnTimeLimit) {
    PageServer server("", PageServer::Mode::Hold);
    auto options = capture_options();
    options.env = {{"QUORVEND_CAPTURE_LOAD_TIMEOUT", "3"}};
    const auto run = test::invoke_requests(
        {test::request(1, "capture_with_chrome", {{"url", server.url()}, {"width", 320}, {"length", 200}})}, options);
    const core::Json* line = run.answer(1);
    ASSERT_NE(line, nullptr) << run.transcript();
    ASSERT_TRUE(line->contains("err")) << *line;
    EXPECT_EQ(line->at("err").get<std::string>(),
              "Chrome capture failed:\nSTDOUT:\n\nSTDERR:\nTimed out after 3 s while loading " + server.url() + "\n");
    EXPECT_GE(server.requests(), 1);
}

TEST(RealCapture, EdgeScriptSaysEdgeIsMissing) {
    for (const char* binary : {"/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable", "/opt/microsoft/msedge/msedge"})
        if (fs::exists(binary))
            GTEST_SKIP() << "Microsoft Edge is installed here";
    PageServer server("<p>edge</p>");
    const auto run = test::invoke_requests({test::request(1, "capture_with_edge", {{"url", server.url()}})},
                                           capture_options());
    const core::Json* line = run.answer(1);
    ASSERT_NE(line, nullptr) << run.transcript();
    ASSERT_TRUE(line->contains("err")) << *line;
    const std::string error = line->at("err").get<std::string>();
    EXPECT_TRUE(error.starts_with("Edge capture failed:\nSTDOUT:\n\nSTDERR:\nEdge capture is not available")) << error;
    EXPECT_NE(error.find("Microsoft Edge is not packaged for this platform"), std::string::npos) << error;
}

TEST(RealCapture, ScriptRefusesSizesItCannotCaptureInOneSentence) {
    // A page a thousand pixels tall: at this width the whole page is more
    // than one capture can hold, which only the page's height shows.
    PageServer server(kTallPage);
    const std::string range = "must be a whole number of pixels from 1 to 4194304, not ";
    const auto run = test::invoke_requests(
        {test::request(1, "capture_with_chrome", {{"url", "https://example.com/"}, {"width", 0}}),
         test::request(2, "capture_with_chrome", {{"url", "https://example.com/"}, {"width", 10}, {"length", -1}}),
         test::request(3, "capture_with_chrome", {{"url", "https://example.com/"}, {"width", 4194305}}),
         test::request(4, "capture_with_chrome", {{"url", "https://example.com/"}, {"width", 20000}, {"length", 20000}}),
         test::request(5, "capture_with_chrome", {{"url", server.url()}, {"width", 100000}})},
        capture_options());
    const std::string failed = "Chrome capture failed:\nSTDOUT:\n\nSTDERR:\n";
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "The capture width " + range + "0.\n"},
        {2, "The capture length " + range + "-1.\n"},
        {3, "The capture width " + range + "4194305.\n"},
        {4, "A capture 20000 pixels wide and 20000 pixels long is too large: width times length must stay within "
            "268435456 pixels.\n"},
        {5, "A capture 100000 pixels wide and 3000 pixels tall (the whole page) is too large: width times height "
            "must stay within 268435456 pixels.\n"},
    };
    for (const auto& [id, sentence] : expected) {
        ASSERT_NE(run.answer(id), nullptr) << run.transcript();
        EXPECT_EQ(run.answer(id)->value("err", ""), failed + sentence) << *run.answer(id);
    }
}

TEST(RealCapture, ScriptMovesToTheSystemPythonWhenSeleniumIsMissing) {
    // A "python" first on the search path that cannot see Debian's packages.
    test::TempFolder root;
    test::write_file(root / "bin" / "python", "#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n", test::kExecutable);
    auto options = capture_options();
    options.env = {{"PATH", (root / "bin").string() + ":/usr/bin:/bin"}};
    options.unset_env = {"QUORVEND_CAPTURE_REEXEC"};
    const auto run = test::invoke_requests(
        {test::request(1, "capture_with_chrome", {{"url", "https://example.com/"}, {"width", 0}})}, options);
    ASSERT_NE(run.answer(1), nullptr) << run.transcript();
    // The size check runs after the interpreter has been switched.
    const std::string error = run.answer(1)->value("err", "");
    EXPECT_NE(error.find("The capture width must be a whole number of pixels"), std::string::npos) << error;
}

}  // namespace
}  // namespace qv::capture
