#include "core/json_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "platform/text_head.h"

namespace qv::core {

namespace {

// The JSON reader's exception text without its "[json.exception.…] " tag.
std::string without_tag(std::string what) {
    const auto tag_end = what.find("] ");
    if (tag_end != std::string::npos)
        what.erase(0, tag_end + 2);
    return what;
}

// The reader's text, quoting only a short head of the token it stopped at
// ("last read: '…'", "number overflow parsing '…'"): the token can be a
// megabyte of input.
std::string reader_text(const std::string& what, const std::string& token) {
    std::string text = without_tag(what);
    const platform::TextHead cut = platform::text_head(token);
    if (cut.rest.empty())
        return text;
    const auto quoted = text.find("'" + token + "'");
    if (quoted == std::string::npos)
        return text;
    return text.substr(0, quoted + 1) + std::string(cut.head) + "'" + cut.rest + text.substr(quoted + token.size() + 2);
}

// Builds the value from the reader's events, as the library's own builder
// does (the last of two equal keys wins, in the first one's place), but
// stops at the depth limit and reports failures instead of throwing.
class ValueBuilder {
public:
    // `lifted_ordinals`: the places (counted over every array of the text,
    // from 0) where an array of bytes was taken out of the text and left
    // empty; each comes back as a binary value whose subtype is its index.
    explicit ValueBuilder(std::span<const std::size_t> lifted_ordinals = {}) : m_lifted(lifted_ordinals) {}

    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) {
        const std::size_t ordinal = m_arrays++;
        if (m_next_lifted < m_lifted.size() && m_lifted[m_next_lifted] == ordinal && !too_deep()) {
            // Held empty while the parents grow (they may copy their
            // members); the bytes go in once the whole value stands.
            place(Json::binary(Json::binary_t::container_type{}, m_next_lifted++));
            m_in_lifted = true;
            return true;
        }
        return open(Json::array());
    }
    bool end_object() { return close(); }
    bool end_array() {
        if (m_in_lifted) {
            m_in_lifted = false;
            return true;
        }
        return close();
    }

    bool key(string_t& name) {
        if (m_open.size() == 1 && !m_top_level_keys.insert(name).second)
            m_duplicates.insert(name);
        m_member = &(*m_open.back())[std::move(name)];
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string& token, const Exception& error) {
        m_failure = JsonReadFailure{JsonReadFailure::Kind::Syntax, reader_text(error.what(), token)};
        return false;
    }

    const std::optional<JsonReadFailure>& failure() const { return m_failure; }

    JsonRead take() {
        return JsonRead{std::move(m_root), std::vector<std::string>(m_duplicates.begin(), m_duplicates.end())};
    }

private:
    // Places a finished value where the text put it; returns where it is.
    Json* place(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool add(Json value) {
        place(std::move(value));
        return true;
    }

    // True when one more level is one too many (the failure is then set).
    bool too_deep() {
        if (m_open.size() < kMaxJsonDepth)
            return false;
        m_failure = JsonReadFailure{JsonReadFailure::Kind::TooDeep,
                                    "the JSON text nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
        return true;
    }

    bool open(Json container) {
        if (too_deep())
            return false;
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    std::span<const std::size_t> m_lifted;
    std::size_t m_next_lifted = 0;
    std::size_t m_arrays = 0;
    bool m_in_lifted = false;
    Json m_root;
    std::vector<Json*> m_open;
    Json* m_member = nullptr;
    std::set<std::string> m_top_level_keys;
    std::set<std::string> m_duplicates;
    std::optional<JsonReadFailure> m_failure;
};

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The text with every array of plain integers 0-255 ("[0, 17,255]": digits
// only, no sign, fraction, exponent or leading zero) emptied, and those
// arrays' bytes. Anything else in an array (1.0, -1, 256, "x", [..]) leaves
// it to the JSON reader, with its own texts. Emptying an array keeps the
// text's grammar (valid stays valid, invalid stays invalid), and for valid
// text this scan sees strings exactly as the reader does.
struct LiftedText {
    std::string text;
    std::vector<std::size_t> ordinals;
    std::vector<std::vector<std::uint8_t>> arrays;
};

// The end (after "]") of the array of plain integers 0-255 whose "[" is at
// `at`, and how many numbers it holds; {0, 0} when it is no such array or
// empty (the empty array is left as it is).
std::pair<std::size_t, std::size_t> scan_byte_array(std::string_view text, std::size_t at) {
    const char* p = text.data() + at + 1;
    const char* const end = text.data() + text.size();
    std::size_t count = 0;
    while (p < end && is_json_space(*p))
        ++p;
    if (p == end || *p == ']')
        return {0, 0};
    while (true) {
        if (p == end || *p < '0' || *p > '9')
            return {0, 0};
        unsigned value = static_cast<unsigned>(*p++ - '0');
        if (value != 0) {
            for (int digits = 1; p < end && *p >= '0' && *p <= '9'; ++digits) {
                if (digits == 3)
                    return {0, 0};
                value = value * 10 + static_cast<unsigned>(*p++ - '0');
            }
            if (value > 255)
                return {0, 0};
        }
        ++count;
        while (p < end && is_json_space(*p))
            ++p;
        if (p == end)
            return {0, 0};
        if (*p == ']')
            return {static_cast<std::size_t>(p + 1 - text.data()), count};
        if (*p != ',')
            return {0, 0};  // "0x", "1.5", "2e3", a leading zero, a missing comma
        ++p;
        while (p < end && is_json_space(*p))
            ++p;
    }
}

// The numbers of an array scan_byte_array accepted, into memory of the
// exact size (a 20 MB image is never grown into twice its size).
std::vector<std::uint8_t> read_byte_array(std::string_view array, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    unsigned value = 0;
    for (const char c : array.substr(1)) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
        } else if (c == ',' || c == ']') {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
        }
    }
    return bytes;
}

std::optional<LiftedText> lift_byte_arrays(std::string_view text) {
    LiftedText lifted;
    std::size_t copied = 0;  // text before this is in lifted.text
    std::size_t arrays = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            while (at < text.size() && text[at] != '"')
                at += text[at] == '\\' ? 2 : 1;
            ++at;
            continue;
        }
        if (c != '[') {
            ++at;
            continue;
        }
        const std::size_t ordinal = arrays++;
        const auto [end, count] = scan_byte_array(text, at);
        if (end == 0) {
            ++at;
            continue;
        }
        lifted.text.append(text.substr(copied, at - copied)).append("[]");
        lifted.ordinals.push_back(ordinal);
        lifted.arrays.push_back(read_byte_array(text.substr(at, end - at), count));
        copied = at = end;
    }
    if (lifted.arrays.empty())
        return std::nullopt;
    lifted.text.append(text.substr(copied));
    return lifted;
}

// The end (after the closing quote) of the string whose opening quote is
// at `at`; a quote counts when an even number of backslashes precede it.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t from = at + 1;;) {
        const std::size_t quote = text.find('"', from);
        if (quote == std::string_view::npos)
            return text.size();
        std::size_t slashes = 0;
        while (quote - slashes > at + 1 && text[quote - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
}

// The end of the value that starts at `at` in valid JSON text.
std::size_t value_end(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    const char first = text[at];
    if (first == '"')
        return string_end(text, at);
    if (first != '[' && first != '{') {
        std::size_t p = at;
        while (p < text.size() && text[p] != ',' && text[p] != '}' && text[p] != ']' && !is_json_space(text[p]))
            ++p;
        return p;
    }
    // Only quotes and brackets matter inside a container; everything else
    // (a long array of numbers, for one) is passed over in a tight loop.
    static constexpr auto kMarks = [] {
        std::array<bool, 256> marks{};
        for (const unsigned char c : {'"', '[', ']', '{', '}'})
            marks[c] = true;
        return marks;
    }();
    std::size_t depth = 0;
    for (std::size_t p = at; p < text.size();) {
        while (p < text.size() && !kMarks[static_cast<unsigned char>(text[p])])
            ++p;
        if (p == text.size())
            break;
        const char c = text[p];
        if (c == '"') {
            p = string_end(text, p);
            continue;
        }
        if (c == '[' || c == '{')
            ++depth;
        else if (--depth == 0)
            return p + 1;
        ++p;
    }
    return text.size();
}

// The tokens of a value of valid JSON text without the white space between
// them.
std::string without_spaces(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t p = 0; p < value.size();) {
        if (value[p] == '"') {
            const std::size_t end = string_end(value, p);
            out.append(value.substr(p, end - p));
            p = end;
        } else {
            if (!is_json_space(value[p]))
                out += value[p];
            ++p;
        }
    }
    return out;
}

// Puts each lifted array's bytes into its binary value.
void fill_byte_arrays(Json& value, std::vector<std::vector<std::uint8_t>>& arrays) {
    if (value.is_binary()) {
        auto& binary = value.get_binary();
        binary = Json::binary_t(std::move(arrays[static_cast<std::size_t>(binary.subtype())]));
        return;
    }
    if (value.is_structured())
        for (auto& item : value)
            fill_byte_arrays(item, arrays);
}

Result<JsonRead, JsonReadFailure> parse_with(std::string_view text, ValueBuilder& builder) {
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
    if (!read || builder.failure())
        return builder.failure().value_or(JsonReadFailure{JsonReadFailure::Kind::Syntax, "not JSON text"});
    return builder.take();
}

}  // namespace

Result<JsonRead, JsonReadFailure> read_json(std::string_view text) {
    ValueBuilder builder;
    return parse_with(text, builder);
}

Result<Json, JsonReadFailure> read_call_json(std::string_view text) {
    auto lifted = lift_byte_arrays(text);
    if (lifted) {
        ValueBuilder builder(lifted->ordinals);
        if (auto read = parse_with(lifted->text, builder)) {
            fill_byte_arrays(read->value, lifted->arrays);
            return std::move(read->value);
        }
        // The failure is told about the text as it was given.
    }
    QV_TRY(auto read, read_json(text));
    return std::move(read.value);
}

void restore_byte_arrays(Json& value, std::span<const Json* const> keep) {
    if (value.is_binary()) {
        if (std::find(keep.begin(), keep.end(), &value) != keep.end())
            return;
        Json array = Json::array();
        auto& items = array.get_ref<Json::array_t&>();
        items.reserve(value.get_binary().size());
        for (const std::uint8_t byte : value.get_binary())
            items.emplace_back(static_cast<Json::number_unsigned_t>(byte));
        value = std::move(array);
        return;
    }
    if (value.is_structured())
        for (auto& item : value)
            restore_byte_arrays(item, keep);
}

std::optional<std::string> member_text(std::string_view text, std::string_view key) {
    std::size_t p = 0;
    const auto skip_spaces = [&] {
        while (p < text.size() && is_json_space(text[p]))
            ++p;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        p = 3;  // the reader skips a leading byte order mark too
    skip_spaces();
    if (p >= text.size() || text[p] != '{')
        return std::nullopt;
    ++p;
    std::optional<std::string> found;
    while (true) {
        skip_spaces();
        if (p >= text.size() || text[p] != '"')
            break;
        const std::size_t key_end = string_end(text, p);
        const std::string_view written = text.substr(p + 1, key_end - p - 2);
        bool named = written == key;
        if (!named && written.find('\\') != std::string_view::npos) {
            const auto decoded = read_json(text.substr(p, key_end - p));
            named = decoded && decoded->value.is_string() && decoded->value.get_ref<const std::string&>() == key;
        }
        p = key_end;
        skip_spaces();
        if (p < text.size() && text[p] == ':')
            ++p;
        skip_spaces();
        const std::size_t end = value_end(text, p);
        if (named)
            found = without_spaces(text.substr(p, end - p));
        p = end;
        skip_spaces();
        if (p >= text.size() || text[p] != ',')
            break;
        ++p;
    }
    return found;
}

Result<JsonRead> parse_json_strict(std::string_view text) {
    auto read = read_json(text);
    if (!read)
        return make_error(std::move(read).error().message);
    return std::move(read).value();
}

}  // namespace qv::core
