/*
 * Tests the authority that stands in front of the facility handlers. Each call gets a fresh app
 * context and goes through make_authorized_facility_handler to a recording inner handler. A case
 * is judged both by the reply and by whether the inner handler was reached. A granted call from
 * the packed page gets through. A call is refused before the inner handler when its origin,
 * window, command or arguments are not allowed, and oversized input is shortened in the refusal
 * text.
 */
#include "app/authorized_facilities.h"

#include <gtest/gtest.h>

#include <optional>

#include "frontend/app_context.h"

namespace qv::app {
namespace {

// Records what reaches the facilities behind the authority.
class RecordingFacilities final : public FacilityHandler {
public:
    // Answers ok with JSON null and notes the command that got through. An empty `reached`
    // therefore proves that the reply came from the authority alone.
    void handle(const FacilityCall& call, core::Responder responder) override {
        reached = call.command;
        responder(core::Reply{true, "null"});
    }
    std::optional<std::string> reached;
};

struct Outcome {
    core::Reply reply;
    std::optional<std::string> reached;
};

// Builds a new context and handler for each call, so no grant or state carries over between cases.
// The reply is read as soon as handle returns, so these cases rely on the handler answering before
// it returns.
Outcome call(const std::string& command, const std::string& window, const std::string& origin, core::Json args) {
    auto context = frontend::build_app_context();
    EXPECT_TRUE(context.ok());
    auto recording = std::make_unique<RecordingFacilities>();
    // Kept as a raw pointer because ownership of the recorder moves into the handler. The pointer
    // stays valid as long as `handler` lives.
    auto* inner = recording.get();
    auto handler = make_authorized_facility_handler(context->authority, context->asset_origin(), std::move(recording));
    const auto name = parse_facility_command(command);
    EXPECT_TRUE(name.has_value());
    FacilityCall facility_call{command, name->facility, name->operation, window, origin, std::move(args)};
    core::Reply reply;
    handler->handle(facility_call, [&reply](core::Reply r) { reply = std::move(r); });
    return Outcome{reply, inner->reached};
}

TEST(AuthorizedFacilities, GrantedCallFromThePackedPageReachesTheFacility) {
    const auto outcome =
        call("plugin:event|listen", "main", "quorvend://localhost", core::Json{{"event", "oauth-callback"}});
    EXPECT_TRUE(outcome.reply.ok) << outcome.reply.text;
    EXPECT_EQ(outcome.reached, "plugin:event|listen");
}

TEST(AuthorizedFacilities, RefusesWithoutReachingTheFacility) {
    struct Case {
        std::string command;
        const char* window;
        const char* origin;
        core::Json args;
        std::string error_start;
    };
    const std::string mb(1'000'000, 'x');
    const std::string cut = "\xE2\x80\xA6";
    // Oversized input shows its first 100 bytes, then `cut` and the total size. For example,
    // "plugin:event|" is 13 bytes, so 87 x's fill the head, and 13 + 1,000,000 gives 1000013
    // bytes. The other cases work the same way: 7 + 93, 8 + 92 and 1 + 99 bytes of head. The
    // read_file case with an empty error_start accepts any refusal text.
    const Case cases[] = {
        {"plugin:event|listen", "main", "http://127.0.0.1:8080", core::Json{{"event", "oauth-callback"}},
         "Command plugin:event|listen not allowed by ACL"},
        {"plugin:event|listen", "other", "quorvend://localhost", core::Json{{"event", "oauth-callback"}},
         "Command plugin:event|listen not allowed by ACL"},
        {"plugin:nothing|here", "main", "quorvend://localhost", core::Json::object(),
         "Command plugin:nothing|here not found"},
        {"plugin:fs|read_file", "main", "quorvend://localhost", core::Json{{"path", "/etc/passwd"}}, ""},
        {"plugin:http|fetch", "main", "quorvend://localhost", core::Json{{"url", "https://example.test/"}},
         "url not allowed on the configured scope: https://example.test/"},
        // A megabyte of input comes back as its head and its size.
        {"plugin:event|" + mb, "main", "quorvend://localhost", core::Json::object(),
         "Command plugin:event|" + std::string(87, 'x') + cut + " (1000013 bytes) not allowed by ACL"},
        {"plugin:" + mb + "|listen", "main", "quorvend://localhost", core::Json::object(),
         "Command plugin:" + std::string(93, 'x') + cut + " (1000014 bytes) not found"},
        {"plugin:http|fetch", "main", "quorvend://localhost", core::Json{{"url", "https://" + mb + ".test/"}},
         "url not allowed on the configured scope: https://" + std::string(92, 'x') + cut + " (1000014 bytes)"},
        {"plugin:fs|read_file", "main", "quorvend://localhost", core::Json{{"path", "/" + mb}},
         "forbidden path: /" + std::string(99, 'x') + cut + " (1000001 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40) + " from " + c.origin);
        const auto outcome = call(c.command, c.window, c.origin, c.args);
        EXPECT_FALSE(outcome.reply.ok);
        // starts_with checks only the fixed part, so text after it, such as a reason added by the
        // facility, does not matter. The output is cut to 400 bytes so the megabyte inputs do not
        // flood the log.
        EXPECT_TRUE(outcome.reply.text.starts_with(c.error_start)) << outcome.reply.text.substr(0, 400);
        EXPECT_FALSE(outcome.reached.has_value());
    }
}

}  // namespace
}  // namespace qv::app
