#include "core/json.h"

#include <algorithm>

#include "platform/text_head.h"

namespace qv::core {

namespace {

// "[137,80,78]", written straight from the bytes.
std::string byte_array_text(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.size() * 4 + 2, '\0');
    char* out = text.data();
    *out++ = '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            *out++ = ',';
        const unsigned byte = bytes[i];
        if (byte >= 100)
            *out++ = static_cast<char>('0' + byte / 100);
        if (byte >= 10)
            *out++ = static_cast<char>('0' + byte / 10 % 10);
        *out++ = static_cast<char>('0' + byte % 10);
    }
    *out++ = ']';
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

}  // namespace

std::string to_json_text(const Json& value) {
    if (value.is_binary())
        return byte_array_text(value.get_binary());
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json sorted_object(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value)
            out.push_back(sorted_object(item));
        return out;
    }
    if (!value.is_object())
        return value;
    std::vector<std::string> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it)
        keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& key : keys)
        out[key] = sorted_object(value.at(key));
    return out;
}

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string: {
        // A megabyte of text is quoted by its head: "xxxx"… (1000000 bytes).
        const platform::TextHead cut = platform::text_head(value.get_ref<const std::string&>());
        return "string " + to_json_text(Json(std::string(cut.head))) + cut.rest;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        // The shortest text that reads back as the same number ("1512.5",
        // "1000.0", "123456789.25"), not a rounded six-digit form.
        return "floating point `" + value.dump() + "`";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "map";
    case Json::value_t::array:
        return "sequence";
    default:
        return "value";
    }
}

std::string invalid_type_reason(const Json& found, std::string_view expected) {
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace qv::core
