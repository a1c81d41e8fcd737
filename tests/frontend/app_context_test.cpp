// The application context built from the manifest compiled into the
// executable.
#include <gtest/gtest.h>

#include "frontend/app_context.h"
#include "platform/environment.h"

namespace qv::frontend {
namespace {

// Host settings with made-up domains, so the policy assertions below can look for them by name;
// fields not set here keep their defaults.
core::HostSettings test_settings() {
    core::HostSettings settings;
    settings.identity_signin_host = "login.quorvend.test";
    settings.api_gateway_domain = "gateway.quorvend.test";
    settings.blob_endpoint_domain = "blob.quorvend.test";
    return settings;
}

TEST(AppContext, IdentityWindowDeepLinkAndSources) {
    auto context = build_app_context(test_settings(), ShellFolders{"/d", "/c", "/r"});
    ASSERT_TRUE(context.ok()) << context.error().message;
    EXPECT_EQ(context->product_name, "The Quorvend Desktop");
    EXPECT_EQ(context->identifier, "com.quorvend.desktop");
    // The version text and its parsed parts must agree: "0.1.0" gives major 0, minor 1 and patch
    // 0.
    EXPECT_EQ(context->version, "0.1.0");
    EXPECT_EQ(context->package.name, "The Quorvend Desktop");
    EXPECT_EQ(context->package.version.major, 0u);
    EXPECT_EQ(context->package.version.minor, 1u);
    EXPECT_EQ(context->package.version.patch, 0u);

    // Exactly one window is declared, so front() below is that window.
    ASSERT_EQ(context->windows.size(), 1u);
    const auto& window = context->windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "The Quorvend Desktop");
    EXPECT_EQ(window.width, 1400u);
    EXPECT_EQ(window.height, 900u);
    EXPECT_EQ(window.min_width, 1000u);
    EXPECT_EQ(window.min_height, 700u);
    EXPECT_TRUE(window.center);

    EXPECT_EQ(context->deep_link_schemes, std::vector<std::string>{"thequorvend"});
    EXPECT_EQ(context->asset_origin(), "quorvend://localhost");
    EXPECT_EQ(context->dev_url, "http://localhost:3000");
    EXPECT_EQ(context->frontend_dist, "../out");
    EXPECT_EQ(context->icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppContext, DefaultWindowIconIsThe32PixelImageAsRgba) {
    auto context = build_app_context(test_settings(), ShellFolders{"/d", "/c", "/r"});
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(context->default_window_icon.width, 32u);
    EXPECT_EQ(context->default_window_icon.height, 32u);
    // 4096 bytes is 32 × 32 pixels at 4 bytes each (red, green, blue, alpha).
    ASSERT_EQ(context->default_window_icon.rgba.size(), 4096u);
    // The corner is transparent (rounded square), the centre opaque.
    const auto alpha = [&](int x, int y) {
        // Pixel (x, y) starts at byte (y * 32 + x) * 4 and its alpha is the fourth byte, offset 3;
        // for (16, 16) that is (512 + 16) * 4 + 3 = 2115.
        return static_cast<unsigned char>(context->default_window_icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]);
    };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(16, 16), 255);
}

TEST(AppContext, ServesThePackedFrontEndUnderTheHostSettingsPolicy) {
    auto context = build_app_context(test_settings(), ShellFolders{"/d", "/c", "/r"});
    ASSERT_TRUE(context.ok());
    // Serving "/" answers with the packed front end's root document; the loop below keeps the
    // value of the last header named Content-Security-Policy.
    const auto response = context->assets->serve("/");
    EXPECT_EQ(response.status, 200);
    std::string policy;
    for (const auto& [name, value] : response.headers)
        if (name == "Content-Security-Policy")
            policy = value;
    // The check is a substring search, so these sources must appear in exactly this order and
    // spacing, the repeated wildcard entry included; each host comes from the settings built
    // above.
    EXPECT_NE(policy.find("connect-src 'self' https://login.quorvend.test https://*.quorvend.test "
                          "https://*.blob.quorvend.test https://*.quorvend.test https://*.gateway.quorvend.test "
                          "quorvend: ipc:"),
              std::string::npos)
        << policy;
    ASSERT_TRUE(context->authority);
    // The grant count is pinned, so any change to the grants the context builds must update this
    // number.
    EXPECT_EQ(context->authority->grants().size(), 118u);
}

TEST(AppContext, TheProductionBuildReadsTheProcessEnvironment) {
    // The overload without arguments takes its host settings from the process environment rather
    // than from a caller.
    auto context = build_app_context();
    ASSERT_TRUE(context.ok()) << context.error().message;
    const platform::ProcessEnvironment environment;
    const auto settings = core::HostSettings::from_environment(environment);
    // sources() gives a null pointer when the directive is absent, hence the check before
    // dereferencing.
    const auto* connect = context->policy.sources("connect-src");
    ASSERT_NE(connect, nullptr);
    // Index 1 because 'self' is the first connect-src source and the sign-in host the second.
    EXPECT_EQ(connect->at(1), "https://" + settings.identity_signin_host);
}

}  // namespace
}  // namespace qv::frontend
