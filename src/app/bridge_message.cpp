/*
 * Builds and checks the messages of the page-to-host bridge. read_bridge_message refuses a call
 * unless several checks pass: the main frame's origin is the app's origin, the text parses as JSON
 * within the depth limit, it is an object with string "key" and "cmd", and the key matches the one
 * from make_bridge_key. It then yields the command and its args. bridge_answer_text shapes the
 * reply as a two-element JSON array.
 */
#include "app/bridge_message.h"

#include <glib.h>

#include "core/json_reader.h"
#include "platform/ascii.h"
#include "platform/crypto.h"
#include "platform/text_head.h"
#include "platform/url/url.h"

namespace qv::app {

namespace {

// Equal length is no secret; the content is compared without an early exit.
bool same_key(std::string_view given, std::string_view expected) {
    // An empty expected key matches nothing, so an empty key in a message can never pass.
    if (given.size() != expected.size() || expected.empty())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

}  // namespace

std::string origin_of(std::string_view uri) {
    const auto parsed = platform::url::parse(uri);
    // The application's own scheme has an opaque host, which a URL keeps in
    // the letter case it was written in; the origin compares it without.
    return parsed ? platform::ascii_lower(parsed->origin_text()) : std::string();
}

Result<BridgeCall> read_bridge_message(std::string_view main_frame_uri, std::string_view message,
                                       std::string_view expected_key) {
    const std::string origin = origin_of(main_frame_uri);
    // The origin is checked before the message is parsed, so a foreign page's text is never read
    // as JSON.
    if (origin != kAppOrigin)
        return make_error("Refused a bridge call from " +
                          (origin.empty() ? std::string("a page without an origin") : platform::short_head(origin)) +
                          ": only the application's own page may call the host");
    auto read = core::read_call_json(message);
    if (!read)
        return make_error(read.error().kind == core::JsonReadFailure::Kind::TooDeep
                              ? "Refused a bridge call: the message nests deeper than " +
                                    std::to_string(core::kMaxJsonDepth) + " levels"
                              : std::string("Refused a bridge call: the message is not JSON text"));
    core::Json& parsed = *read;
    if (!parsed.is_object() || !parsed.contains("key") || !parsed["key"].is_string() || !parsed.contains("cmd") ||
        !parsed["cmd"].is_string())
        return make_error("Refused a bridge call: the message has no command");
    if (!same_key(parsed["key"].get_ref<const std::string&>(), expected_key))
        return make_error("Refused a bridge call: it did not come from the application's main frame");
    // "args" defaults to an empty object when absent; when present it is taken as it is, of any
    // JSON type.
    BridgeCall call{std::move(parsed["cmd"].get_ref<std::string&>()), core::Json::object()};
    if (const auto args = parsed.find("args"); args != parsed.end())
        call.args = std::move(*args);
    return call;
}

std::string make_bridge_key() {
    // 32 random bytes become a 64-character hex key. Without a random source, g_error ends the
    // process.
    auto bytes = platform::random_bytes(32);
    if (!bytes)
        g_error("no random source for the bridge key: %s", bytes.error().message.c_str());
    return platform::hex_encode(*bytes);
}

std::string bridge_answer_text(bool ok, std::string_view text) {
    // On success `text` must already be JSON text and goes in unchanged; on failure it is quoted
    // as a JSON string. For example, ok with "42" gives [true,42], and failure with no gives
    // [false,"no"].
    const std::string error = ok ? std::string() : core::to_json_text(core::Json(std::string(text)));
    const std::string_view value = ok ? text : std::string_view(error);
    // Put together in one piece: an answer of many megabytes is copied once.
    std::string answer;
    // 8 covers "[false," (7 characters) plus the closing "]".
    answer.reserve(value.size() + 8);
    answer.append(ok ? "[true," : "[false,").append(value).push_back(']');
    return answer;
}

}  // namespace qv::app
