/*
 * Validates script-bridge messages and builds their answers. Every entry point goes through
 * read_checked_message, which checks the main frame's origin, parses the JSON, requires string key
 * and cmd fields and compares the key. The message path then reads an optional call id. The
 * byte-channel path splits the body at the first line feed and splices the trailing raw bytes into
 * args at the null places the message names. Answers are put together as one JSON array text.
 */
#include "app_rules/bridge_message.h"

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
    // An empty expected key refuses everything, so an empty given key never matches it.
    if (given.size() != expected.size() || expected.empty())
        return false;
    unsigned char diff = 0;
    // OR-ing each byte pair's XOR keeps any difference without stopping at the first mismatch.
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

namespace {

Status caller_origin_check(std::string_view main_frame_uri) {
    const std::string origin = origin_of(main_frame_uri);
    if (origin != kAppOrigin)
        return make_error("Refused a bridge call from " +
                          (origin.empty() ? std::string("a page without an origin") : platform::short_head(origin)) +
                          ": only the application's own page may call the host");
    return Ok{};
}

// The call object of a message whose sender passed the checks.
Result<core::Json> read_checked_message(std::string_view main_frame_uri, std::string_view message,
                                        std::string_view expected_key) {
    // The origin is checked before parsing, so text from another page is never parsed.
    QV_CHECK(caller_origin_check(main_frame_uri));
    auto read = core::read_call_json(message);
    if (!read)
        return make_error(read.error().kind == core::JsonReadFailure::Kind::TooDeep
                              ? "Refused a bridge call: the message nests deeper than " +
                                    std::to_string(core::kMaxJsonDepth) + " levels"
                              : std::string("Refused a bridge call: the message is not JSON text"));
    core::Json& parsed = *read;
    // A non-object, or a key or cmd that is missing or not a string, gets this same refusal.
    if (!parsed.is_object() || !parsed.contains("key") || !parsed["key"].is_string() || !parsed.contains("cmd") ||
        !parsed["cmd"].is_string())
        return make_error("Refused a bridge call: the message has no command");
    // Compared only after the form checks, so this refusal means a well-formed message with a
    // wrong key.
    if (!same_key(parsed["key"].get_ref<const std::string&>(), expected_key))
        return make_error("Refused a bridge call: it did not come from the application's main frame");
    return std::move(parsed);
}

BridgeCall call_of(core::Json& parsed) {
    // Moves cmd and args out of `parsed`; other members such as bytes stay readable, which
    // read_bridge_call_body relies on. Args defaults to an empty object.
    BridgeCall call{std::move(parsed["cmd"].get_ref<std::string&>()), core::Json::object(), false, {}};
    if (const auto args = parsed.find("args"); args != parsed.end())
        call.args = std::move(*args);
    return call;
}

// The value at `at` inside `args` (object keys and array indices), or null
// when the path does not lead to a value.
core::Json* value_at(core::Json& args, const core::Json& at) {
    core::Json* value = &args;
    // One step per element: a string needs an object holding that member, an unsigned number an
    // array long enough. For example ["files",1] on {"files":[null,null]} reaches the second null;
    // a negative index or any other pairing gives null.
    for (const auto& step : at) {
        if (step.is_string() && value->is_object()) {
            const auto member = value->find(step.get_ref<const std::string&>());
            if (member == value->end())
                return nullptr;
            value = &*member;
        } else if (step.is_number_unsigned() && value->is_array() && step.get<std::size_t>() < value->size()) {
            value = &(*value)[step.get<std::size_t>()];
        } else {
            return nullptr;
        }
    }
    return value;
}

// Puts each place's bytes in; every byte of `bytes` belongs to a place.
Status put_bytes_in(core::Json& args, const core::Json& places, std::string_view bytes) {
    const Error mismatch = make_error("Refused a bridge call: its bytes do not match the places it names");
    if (!places.is_array())
        return mismatch;
    for (const auto& place : places) {
        // Each place must be an object with an array `at` no deeper than kMaxBytePlaceDepth and an
        // unsigned `length`.
        if (!place.is_object() || !place.contains("at") || !place["at"].is_array() ||
            place["at"].size() > kMaxBytePlaceDepth || !place.contains("length") || !place["length"].is_number_unsigned())
            return mismatch;
        const auto length = place["length"].get<std::uint64_t>();
        core::Json* target = value_at(args, place["at"]);
        // The target must still be null, so a place named twice fails the second time, once it
        // already holds bytes.
        if (target == nullptr || !target->is_null() || length > bytes.size())
            return mismatch;
        *target = core::Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
        // Consuming the prefix hands bytes out in order: lengths [3,2] over 5 bytes give the first
        // place bytes 0-2 and the second bytes 3-4.
        bytes.remove_prefix(static_cast<std::size_t>(length));
    }
    // Leftover bytes mean the lengths add up to less than the body; this is refused just as a
    // shortfall is.
    if (!bytes.empty())
        return mismatch;
    return Ok{};
}

}  // namespace

Status check_bridge_caller(std::string_view main_frame_uri) { return caller_origin_check(main_frame_uri); }

Status check_bridge_call_head(std::string_view main_frame_uri, std::string_view message,
                              std::string_view expected_key) {
    QV_CHECK(read_checked_message(main_frame_uri, message, expected_key));
    return Ok{};
}

Result<BridgeCall> read_bridge_message(std::string_view main_frame_uri, std::string_view message,
                                       std::string_view expected_key) {
    QV_TRY(core::Json parsed, read_checked_message(main_frame_uri, message, expected_key));
    std::string id;
    // The id is optional; when present it must be a non-empty string of at most kMaxCallIdLength
    // bytes.
    if (const auto given = parsed.find("id"); given != parsed.end()) {
        if (!given->is_string() || given->get_ref<const std::string&>().empty() ||
            given->get_ref<const std::string&>().size() > kMaxCallIdLength)
            return make_error("Refused a bridge call: its call id is not a short text");
        id = std::move(given->get_ref<std::string&>());
    }
    BridgeCall call = call_of(parsed);
    call.call_id = std::move(id);
    return call;
}

Result<BridgeCall> read_bridge_call_body(std::string_view main_frame_uri, std::string_view body,
                                         std::string_view expected_key) {
    // The message text never holds a raw line feed: JSON writes it as \n.
    const auto end = body.find('\n');
    // With no line feed, substr takes the whole body as the message, so the head checks still run
    // before the missing-bytes refusal.
    const std::string_view message = body.substr(0, end);
    QV_TRY(core::Json parsed, read_checked_message(main_frame_uri, message, expected_key));
    // A body without a line feed is refused even when it names no places.
    if (end == std::string_view::npos)
        return make_error("Refused a bridge call: its bytes do not match the places it names");
    const auto places = parsed.find("bytes");
    // A place's path of small indices ("at": [0]) reads as a byte array like
    // any other; place descriptions are numbers, never bytes.
    if (places != parsed.end())
        core::restore_byte_arrays(*places, {});
    const auto answer = parsed.find("bytesAnswer");
    // Only a literal true asks for a byte answer; any other value counts as false.
    const bool bytes_answer = answer != parsed.end() && answer->is_boolean() && answer->get<bool>();
    BridgeCall call = call_of(parsed);
    call.bytes_answer = bytes_answer;
    // Without a bytes field an empty places array is used, so nothing may follow the line feed.
    QV_CHECK(put_bytes_in(call.args, places != parsed.end() ? *places : core::Json::array(), body.substr(end + 1)));
    return call;
}

std::string make_bridge_key() {
    auto bytes = platform::random_bytes(32);
    if (!bytes)
        g_error("no random source for the bridge key: %s", bytes.error().message.c_str());
    return platform::hex_encode(*bytes);
}

std::string bridge_answer_text(const core::Reply& reply) {
    // Failures and replies without bytes fall back to the text form.
    if (!reply.ok || !reply.bytes)
        return bridge_answer_text(reply.ok, reply.text);
    std::string answer;
    answer.reserve(reply.bytes->size() * 4 + 8);  // ",255" at the most per byte
    answer.append("[true,");
    std::string block;
    // The value text is streamed in pieces through the callback and appended straight to answer.
    core::write_value_text(reply, block, [&answer](std::string_view piece) { answer.append(piece); });
    answer.push_back(']');
    return answer;
}

std::string bridge_answer_text(bool ok, std::string_view text) {
    // Only an error text is encoded as a JSON string; an ok text is already JSON and goes in as it
    // is. Ok with {"a":1} gives [true,{"a":1}], failure with bad gives [false,"bad"].
    const std::string error = ok ? std::string() : core::to_json_text(core::Json(std::string(text)));
    // Views either the caller's text or the local error string, both alive until return.
    const std::string_view value = ok ? text : std::string_view(error);
    // Put together in one piece: an answer of many megabytes is copied once.
    std::string answer;
    answer.reserve(value.size() + 8);
    answer.append(ok ? "[true," : "[false,").append(value).push_back(']');
    return answer;
}

}  // namespace qv::app
