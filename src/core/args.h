#pragma once

// Reads a command's arguments from the call's payload, key by key, with the
// bridge's exact texts. Every failure comes back already formatted:
//   invalid args `key` for command `name`: <reason>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/json.h"

namespace qv::core {

// The call's payload: normally the JSON object of arguments; the bridge can
// also carry raw bytes, which no page call uses.
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// Reads a record argument: returns the value or the reason text (the JSON
// reader's words, e.g. "missing field `x`", "invalid type: ..., expected ...").
// The reader may move bytes out of the value (see Args::bytes).
template <typename T>
using RecordReader = std::function<Result<T>(Json&)>;

class Args {
public:
    // `declared`: the keys the command's table entry says it reads; reading
    // any other is refused as an internal error (null: no such list).
    Args(std::string command, Payload payload, const std::vector<std::string>* declared = nullptr);

    const std::string& command() const { return m_command; }

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<std::int32_t>> optional_int(std::string_view key) const;
    Result<std::vector<std::string>> text_array(std::string_view key) const;
    // The bytes are moved out of the payload, never copied (a 20 MB upload
    // is held once): a command reads each bytes argument once.
    Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    // An object whose values are all strings, in the object's order.
    Result<TextPairs> text_object(std::string_view key) const;

    // A required key read by a record's own rules.
    template <typename T>
    Result<T> record(std::string_view key, const RecordReader<T>& reader) const {
        QV_TRY(Json* value, required(key));
        auto parsed = reader(*value);
        if (!parsed)
            return invalid(key, parsed.error().message);
        return std::move(parsed).value();
    }

    // The error text for a reason about `key`.
    Error invalid(std::string_view key, std::string_view reason) const;

private:
    // The value under a required key, or the missing-key / bytes-payload error.
    Result<Json*> required(std::string_view key) const;
    // The value under an optional key; nullptr for absent or null.
    Result<const Json*> optional(std::string_view key) const;

    // The internal error for a key the command does not declare, if it is one.
    std::optional<Error> undeclared(std::string_view key) const;

    std::string m_command;
    // The payload belongs to this one call; readers of bytes take them out
    // of it, so a const Args still gives its bytes away.
    mutable Payload m_payload;
    const std::vector<std::string>* m_declared;
};

}  // namespace qv::core
