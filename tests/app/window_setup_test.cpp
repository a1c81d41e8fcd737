/*
 * Tests the start-up path of the application. The shell facilities are registered in one fixed
 * order. setup_app, once a deep-link facility has been added by hand, either warns on standard
 * error and subscribes no open-URL handler, or stays silent and subscribes one.
 * read_launch_options looks for the automation flag only when an automation hook is passed. Each
 * case builds its own Application, so no facility state carries over from one case to the next.
 */
#include "app/window_setup.h"

#include <gtest/gtest.h>

#include "app/gtk_application.h"
#include "app/deep_link.h"
#include "app/shell_facilities.h"

namespace qv::app {
namespace {

TEST(ShellFacilities, AreRegisteredInTheirFixedOrder) {
    // A launch with the single argument "/p" and automation off, which is enough to build an
    // Application.
    Application app(LaunchOptions{{"/p"}, false});
    register_shell_facilities(app);
    EXPECT_EQ(app.facility_names(), (std::vector<std::string>{"single-instance", "opener", "fs", "http",
                                                              "notification", "dialog", "deep-link"}));
}

// With no window the hook only deals with the deep-link facility.
struct DeepLinkCase {
    std::vector<std::string> schemes;
    std::string standard_error;
    bool open_url_subscribed;
};

TEST(SetupApp, WarnsOnceAndSubscribesNoOpenUrlHandlerWhenRegistrationFails) {
    // The case with a scheme makes registration fail on this platform, so a warning is printed and
    // no handler is subscribed. With no schemes there is no warning and the handler is subscribed.
    const DeepLinkCase cases[] = {
        {{"thequorvend"},
         "Warning: Deep link registration failed: unsupported platform. OAuth will use fallback method.\n",
         false},
        {{}, "", true},
    };
    for (const auto& c : cases) {
        Application app(LaunchOptions{{"/p"}, false});
        auto facility = std::make_unique<DeepLinkFacility>();
        facility->set_schemes(c.schemes);
        // The raw pointer is taken before the unique_ptr is moved into the app, so the facility
        // can still be checked after setup_app.
        DeepLinkFacility* deep_links = facility.get();
        app.add_facility(std::move(facility));
        // Capture has to begin before setup_app so the warning lands in the captured text.
        // GetCapturedStderr ends the capture for the next case.
        testing::internal::CaptureStderr();
        setup_app(app);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.standard_error);
        EXPECT_EQ(deep_links->has_open_url_handler(), c.open_url_subscribed);
    }
}

// A do-nothing automation hook. Passing its address tells read_launch_options that automation is
// supported, and passing nullptr tells it that it is not.
void no_automation(WebKitWebContext*, std::string, std::function<WebKitWebView*()>, std::function<void()>) {}

TEST(LaunchOptions, OnlyTheAutomationFlagIsReadAndEveryArgumentIsKept) {
    std::string program = "/usr/bin/quorvend", other = "--x", flag = "--automation";
    // Like main's argv, the array ends in nullptr, and the count passed leaves that out.
    char* with[] = {program.data(), other.data(), flag.data(), nullptr};
    const auto automated = read_launch_options(3, with, &no_automation);
    EXPECT_TRUE(automated.automation);
    EXPECT_EQ(automated.args, (std::vector<std::string>{program, other, flag}));
    char* without[] = {program.data(), other.data(), nullptr};
    EXPECT_FALSE(read_launch_options(2, without, &no_automation).automation);
    // The program path itself is never taken for the flag.
    char* as_program[] = {flag.data(), nullptr};
    // With argc of 1 only the program path is present, and it is not searched even though it
    // equals the flag.
    EXPECT_FALSE(read_launch_options(1, as_program, &no_automation).automation);
    // A build without automation support takes the flag for any argument.
    const auto plain = read_launch_options(3, with, nullptr);
    EXPECT_FALSE(plain.automation);
    EXPECT_EQ(plain.args, (std::vector<std::string>{program, other, flag}));
}

}  // namespace
}  // namespace qv::app
