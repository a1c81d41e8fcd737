#pragma once

// The one reader of JSON text that comes from outside the process: request
// lines of the driver, bridge messages from the page, stored records and
// server answers. It never throws, whatever the text holds (a number beyond
// a double, a nesting thousands of levels deep), and it builds the value
// in place, moving every string and value instead of copying it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/byte_runs.h"
#include "core/json.h"

namespace qv::core {

// Deeper nesting than this is refused before it is built: nothing the host
// reads comes close, and a value thousands of levels deep would exhaust the
// stack of whatever walks it next.
inline constexpr std::size_t kMaxJsonDepth = 512;

struct JsonReadFailure {
    enum class Kind {
        Syntax,   // the JSON reader's own text: "parse error at line 1, column 2: ..."
        TooDeep,  // "the JSON text nests deeper than 512 levels"
    };
    Kind kind = Kind::Syntax;
    std::string message;
};

struct JsonRead {
    Json value;
    // Keys that appeared more than once in the top-level object (the last
    // one is kept in `value`), each once, in ascending byte order.
    std::vector<std::string> duplicate_top_level_keys;
};

// Reads exactly one JSON value with nothing but white space after it.
Result<JsonRead, JsonReadFailure> read_json(std::string_view text);

// Reads a call's text (a driver line, a bridge message) as read_json does,
// except that every array of plain integers 0-255 (digits only: no sign,
// fraction or exponent) is read straight into bytes and comes back as a
// binary value; whatever else an array holds, the JSON reader reads it, so
// every failure text is the reader's own. A 20 MB upload never becomes a
// tree of 20 million numbers.
Result<Json, JsonReadFailure> read_call_json(std::string_view text);

// The same for a call whose runs were taken out as it arrived: the value
// and every failure are those of the text as written. The runs' bytes move
// into the value, or are given back when the text as written is read
// instead.
Result<Json, JsonReadFailure> read_call_json(CallText call);

// Turns every binary value inside `value` back into the array of numbers it
// was read from, except the ones in `keep`: only a reader that asks for
// bytes sees them as bytes.
void restore_byte_arrays(Json& value, std::span<const Json* const> keep);

// The value of the last member named `key` of the object that `text` holds
// (text read_json accepts), as written: numbers and strings keep their own
// spelling ("-0", "1E2", "\u0041"), only the white space between tokens is
// left out. Nothing when the object has no such member.
std::optional<std::string> member_text(std::string_view text, std::string_view key);
// The same for the text as written (before read_call_json takes the runs).
std::optional<std::string> member_text(const CallText& call, std::string_view key);

// The same for a strict record reader, which refuses a known key given
// twice: the failure as a plain error text.
Result<JsonRead> parse_json_strict(std::string_view text);

}  // namespace qv::core
