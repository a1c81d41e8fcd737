#include "backend/response_envelope.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace qv::backend {

namespace {

// True when no array or object in `text` opens deeper than `limit`. Brackets
// inside strings do not count. Text that is not JSON at all may pass; the
// parser refuses it afterwards.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool is_taken_value_byte(unsigned char byte) { return byte == 0x09 || (byte >= 0x20 && byte <= 0x7E); }

}  // namespace

SortedJson envelope_body(std::string_view text) {
    // The JSON reader skips a leading byte-order mark by itself; here one
    // left after decoding is part of the text, and text that starts with
    // one is not JSON.
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom || !nesting_within(text, kMaxBodyJsonDepth))
        return SortedJson(std::string(text));
    // Without exceptions a parse failure (including a number too large for a
    // double) comes back as a discarded value.
    SortedJson parsed = SortedJson::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return SortedJson(std::string(text));
    return parsed;
}

SortedJson envelope_headers(const std::vector<platform::http::Header>& headers) {
    SortedJson out = SortedJson::object();
    for (const auto& header : headers) {
        const bool taken = std::all_of(header.value.begin(), header.value.end(),
                                       [](char c) { return is_taken_value_byte(static_cast<unsigned char>(c)); });
        if (taken)
            out[platform::clean_utf8(platform::ascii_lower(header.name))] = header.value;
    }
    return out;
}

std::string envelope_status_text(int status) {
    if (const auto phrase = platform::http::reason_phrase(status))
        return std::string(*phrase);
    return "Unknown";
}

BackendResponseEnvelope make_envelope(const platform::http::Response& response, std::string_view body_text) {
    return BackendResponseEnvelope{
        envelope_body(body_text),
        envelope_headers(response.headers),
        response.status,
        envelope_status_text(response.status),
    };
}

Result<std::string> write_envelope(const BackendResponseEnvelope& envelope) {
    try {
        SortedJson out = SortedJson::object();
        out["body"] = envelope.body;
        out["headers"] = envelope.headers;
        out["status"] = envelope.status;
        out["statusText"] = envelope.status_text;
        // Outside text was decoded with U+FFFD for bad sequences already;
        // the replace handler only guards what slipped past that.
        return out.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
    } catch (const std::exception& error) {
        return make_error(error.what());
    }
}

}  // namespace qv::backend
