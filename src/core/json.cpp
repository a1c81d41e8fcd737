#include "core/json.h"

#include <set>

namespace qv {

std::string to_json_text(const Json& value) {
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
    case Json::value_t::string:
        return "string " + to_json_text(value);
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

namespace {

// Position of a byte offset as 1-based line and column.
std::string position_text(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

Result<StrictJson> parse_json_strict(std::string_view text) {
    StrictJson out;
    // Track the keys seen per open object; only the top level is reported.
    std::vector<std::set<std::string>> open_objects;
    std::set<std::string> duplicates;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) {
            open_objects.emplace_back();
        } else if (event == E::object_end) {
            if (!open_objects.empty())
                open_objects.pop_back();
        } else if (event == E::key && !open_objects.empty()) {
            const auto key = parsed.get<std::string>();
            if (!open_objects.back().insert(key).second && depth == 1)
                duplicates.insert(key);
        }
        return true;
    };
    try {
        out.value = Json::parse(text.begin(), text.end(), callback, true, false);
    } catch (const nlohmann::json::parse_error& error) {
        std::string what = error.what();
        // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2: ...";
        // keep the part after the tag.
        const auto tag_end = what.find("] ");
        if (tag_end != std::string::npos)
            what = what.substr(tag_end + 2);
        (void)position_text;
        return make_error(what);
    }
    for (const auto& key : duplicates)
        out.duplicate_top_level_keys.push_back(key);
    return out;
}

}  // namespace qv
