#include "core/json.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/text_head.h"

namespace qv::core {

namespace {

// Each byte's number with the comma before it (",137"): one table look-up
// and one fixed-size copy per byte.
struct ByteNumber {
    char text[4];
    std::uint8_t length;
};

constexpr std::array<ByteNumber, 256> kByteNumbers = [] {
    std::array<ByteNumber, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        ByteNumber& entry = table[byte];
        std::uint8_t length = 0;
        entry.text[length++] = ',';
        if (byte >= 100)
            entry.text[length++] = static_cast<char>('0' + byte / 100);
        if (byte >= 10)
            entry.text[length++] = static_cast<char>('0' + byte / 10 % 10);
        entry.text[length++] = static_cast<char>('0' + byte % 10);
        entry.length = length;
    }
    return table;
}();

// The longest text of one byte, ",255".
constexpr std::size_t kMostPerByte = 4;

// Writes the numbers of `bytes` from `out`, each after a comma, and answers
// the end. `out` has room for kMostPerByte bytes per byte.
char* put_byte_numbers(std::span<const std::uint8_t> bytes, char* out) {
    for (const std::uint8_t byte : bytes) {
        const ByteNumber& entry = kByteNumbers[byte];
        std::memcpy(out, entry.text, kMostPerByte);
        out += entry.length;
    }
    return out;
}

// "[137,80,78]", written straight from the bytes.
std::string byte_array_text(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return "[]";
    std::string text(bytes.size() * kMostPerByte + 1, '\0');
    char* out = put_byte_numbers(bytes, text.data());
    *out++ = ']';
    text.resize(static_cast<std::size_t>(out - text.data()));
    text[0] = '[';  // over the first number's comma
    return text;
}

}  // namespace

void write_byte_array_text(std::span<const std::uint8_t> bytes, std::string& block, const TextSink& sink) {
    constexpr std::size_t kBytesPerBlock = std::size_t{1} << 18;  // about 1 MiB of text
    if (bytes.empty()) {
        sink("[]");
        return;
    }
    const std::size_t needed = std::min(bytes.size(), kBytesPerBlock) * kMostPerByte + 1;
    if (block.size() < needed)
        block = std::string(needed, '\0');  // exactly this much, where growing would double
    for (std::size_t from = 0; from < bytes.size(); from += kBytesPerBlock) {
        const auto part = bytes.subspan(from, std::min(kBytesPerBlock, bytes.size() - from));
        char* const start = block.data();
        char* end = put_byte_numbers(part, start);
        if (from == 0)
            *start = '[';  // over the first number's comma
        if (from + part.size() == bytes.size())
            *end++ = ']';
        sink(std::string_view(start, static_cast<std::size_t>(end - start)));
    }
}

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
