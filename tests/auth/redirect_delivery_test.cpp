/*
 * Checks how a sign-in redirect reaches the main window. A second launch passes its argument list
 * to on_second_instance, and a deep-link event passes a JSON payload to on_deep_link_open. Both
 * report to a recording sink, from which the tests read back each emit and focus in order. A
 * launch argument is forwarded only with the exact lower-case scheme prefix, and it is sent as
 * typed. A deep-link payload must be a JSON array of strings that all parse as URLs; its first URL
 * is sent serialised, with no focus.
 */
#include "auth/redirect_delivery.h"

#include <gtest/gtest.h>

#include "auth/auth_fixtures.h"

namespace qv::auth {
namespace {

using test::RecordedEvent;
using test::RecordingEventSink;

constexpr const char* kRedirect = "thequorvend://auth/callback?code=A&state=B";

TEST(SecondInstance, ForwardsTheFirstMatchingArgumentUnchangedThenFocuses) {
    RecordingEventSink sink;
    // Not normalised: the text goes out as it came (the upper-case host too).
    const std::string odd = "thequorvend://AUTH/callback?code=%zz&state=<script>\"'";
    // The odd argument comes before kRedirect, so it is the one forwarded; the program path and
    // '--verbose' do not match the prefix.
    on_second_instance(sink, {"/usr/bin/quorvend", "--verbose", odd, kRedirect}, "/home/user");
    const auto events = sink.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "emit");
    EXPECT_EQ(events[0].window, "main");
    EXPECT_EQ(events[0].event, "oauth-callback");
    EXPECT_EQ(events[0].payload, core::Json(odd));
    EXPECT_EQ(events[1].kind, "focus");
    EXPECT_EQ(events[1].window, "main");
}

TEST(SecondInstance, NothingWithoutAnExactPrefix) {
    // Each launch differs from the prefix only by case, a missing slash or a leading space, and
    // the empty list has no arguments at all.
    const std::vector<std::vector<std::string>> launches = {
        {"/usr/bin/quorvend"},
        {"/usr/bin/quorvend", "TheQuorvend://auth/callback?code=A"},
        {"/usr/bin/quorvend", "thequorvend:/auth/callback?code=A"},
        {"/usr/bin/quorvend", " thequorvend://auth/callback"},
        {},
    };
    for (const auto& args : launches) {
        RecordingEventSink sink;
        on_second_instance(sink, args, "");
        EXPECT_TRUE(sink.events().empty()) << (args.size() > 1 ? args[1] : "");
    }
}

TEST(DeepLinkOpen, ForwardsTheFirstUrlSerialisedWithoutFocus) {
    struct Case {
        std::string payload;
        std::optional<std::string> sent;
    };
    // Any entry that is not a string or not a URL drops the whole payload, as does anything but a
    // JSON array. Accepted URLs of any scheme are normalised: the second row loses its upper case,
    // default port and '..' segment, and its space is encoded.
    const Case cases[] = {
        {R"(["thequorvend://auth/callback?code=A&state=B","thequorvend://other"])", kRedirect},
        {R"(["HTTPS://Example.TEST:443/a/../b?x y"])", "https://example.test/b?x%20y"},
        {R"(["mailto:someone@example.test"])", "mailto:someone@example.test"},
        {R"([])", std::nullopt},
        {R"(["thequorvend://auth/callback?code=A", "not a url"])", std::nullopt},
        {R"(["thequorvend://auth/callback?code=A", 5])", std::nullopt},
        {R"("thequorvend://auth/callback?code=A")", std::nullopt},
        {R"({"url":"thequorvend://auth/callback"})", std::nullopt},
        {"[\"thequorvend://auth/callback\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        RecordingEventSink sink;
        on_deep_link_open(sink, c.payload);
        const auto events = sink.events();
        if (!c.sent) {
            EXPECT_TRUE(events.empty()) << c.payload;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.payload;
        EXPECT_EQ(events[0].kind, "emit");
        EXPECT_EQ(events[0].window, "main");
        EXPECT_EQ(events[0].event, "oauth-callback");
        EXPECT_EQ(events[0].payload, core::Json(*c.sent)) << c.payload;
    }
}

}  // namespace
}  // namespace qv::auth
